// The download records of a program on the windows shell, without a window.
//   zv_records_probe <identifier> <log>
// Saves one record through the program's own code, reads it back into an
// empty list, appends {"path":…,"loaded":…} to the log and ends.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "downloads/downloads_app.h"
#include "platform/process.h"
#include "probe_log.h"

int main() {
  using namespace zv::test::probe;
  namespace downloads = zv::downloads;
  std::vector<std::string> args = zv::platform::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: zv_records_probe <identifier> <log>\n");
    return 2;
  }
  const std::string log = args[2];

  zv::shell::Context context;
  context.identifier = args[1];
  context.product_name = "Records probe";
  context.version = "1.0.0";

  zv::shell::Builder builder;
  builder.manage<downloads::DownloadState>().setup(
      [log](zv::shell::AppHandle& app) -> std::expected<void, std::string> {
        auto& state = app.state<downloads::DownloadState>();
        std::vector<downloads::DownloadRecord> records = {
            {"C:\\İndirilenler\\rapor.pdf", "rapor.pdf", 1700000000000, true}};
        downloads::save_downloads(app, records);
        downloads::load_downloads(app);
        nlohmann::json line = {{"path", downloads::downloads_file_path(app).value_or("")},
                               {"loaded", state.records.size()}};
        append_line(log, line.dump());
        app.exit(kDone);
        return {};
      });
  build_and_run(builder, std::move(context));
}
