// The program's launch hand-over on the windows shell, without a window.
//   zv_launch_probe <identifier> <log> <limit-ms> [more arguments]
// As the first start it appends {"ready":<pid>} to the log once the loop
// runs, then queues its more arguments as the program's first start queues
// its own; on the first "zv-launch" it appends {"launches":<what
// take_launches_json gives>} and ends. As a later start it hands its
// working folder and arguments over.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/launch.h"
#include "app/launch_queue.h"
#include "platform/process.h"
#include "probe_log.h"

int main() {
  using namespace zv::test::probe;
  std::vector<std::string> args = zv::platform::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: zv_launch_probe <identifier> <log> <limit-ms> ...\n");
    return 2;
  }
  const std::string log = args[2];
  const long limit = std::atol(args[3].c_str());

  zv::shell::Context context;
  context.identifier = args[1];
  context.product_name = "Launch probe";
  context.version = "1.0.0";

  zv::shell::Builder builder;
  builder.single_instance(zv::app::on_second_instance)
      .manage<zv::app::LaunchState>()
      .setup([log, limit](zv::shell::AppHandle& app) -> std::expected<void, std::string> {
        std::vector<std::string> own = zv::platform::native_arguments();
        own.erase(own.begin() + 1, own.begin() + 4);  // identifier, log, limit
        app.listen("zv-launch", [app, log](const std::string&) {
          std::string taken = zv::app::take_launches_json(app.state<zv::app::LaunchState>());
          append_line(log, "{\"launches\":" + taken + "}");
          app.exit(kDone);
        });
        append_line(log, nlohmann::json{{"ready", GetCurrentProcessId()}}.dump());
        zv::app::queue_first_launch(app, own);
        end_after(app, limit);
        return {};
      });
  build_and_run(builder, std::move(context));
}
