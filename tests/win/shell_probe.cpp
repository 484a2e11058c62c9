// The shell on the windows backend with the single instance and no window.
//   zv_shell_probe <identifier> <log> <starts> <limit-ms> [more arguments]
// As the first start it appends {"ready":<pid>} to the log once the loop
// runs, then {"args":[...],"cwd":"..."} for every later start it is told
// about; it ends after <starts> of them (0: at once) or after <limit-ms>.
// As a later start it hands over and ends like any program on the shell.
// With ZV_PROBE_FOREGROUND_LOG set, every AllowSetForegroundWindow call of
// the shell appends {"allow_foreground":<pid>} to that file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import_hook_win.h"
#include "platform/process.h"
#include "probe_log.h"

namespace {

std::string foreground_log;
zv::test::ImportHook* foreground_hook = nullptr;

BOOL WINAPI record_allow_foreground(DWORD process) {
  zv::test::probe::append_line(foreground_log,
                               nlohmann::json{{"allow_foreground", process}}.dump());
  return reinterpret_cast<decltype(&AllowSetForegroundWindow)>(foreground_hook->original())(
      process);
}

}  // namespace

int main() {
  using namespace zv::test::probe;
  std::vector<std::string> args = zv::platform::arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: zv_shell_probe <identifier> <log> <starts> <limit-ms> ...\n");
    return 2;
  }
  std::unique_ptr<zv::test::ImportHook> hook;
  if (auto file = zv::platform::environment_variable("ZV_PROBE_FOREGROUND_LOG")) {
    foreground_log = *file;
    hook =
        std::make_unique<zv::test::ImportHook>("user32.dll", "AllowSetForegroundWindow",
                                               reinterpret_cast<void*>(&record_allow_foreground));
    foreground_hook = hook.get();
  }
  const std::string log = args[2];
  const int wanted = std::atoi(args[3].c_str());
  const long limit = std::atol(args[4].c_str());
  auto seen = std::make_shared<int>(0);

  zv::shell::Context context;
  context.identifier = args[1];
  context.product_name = "Probe";
  context.version = "1.0.0";

  zv::shell::Builder builder;
  builder
      .single_instance([log, wanted, seen](zv::shell::AppHandle& app, std::vector<std::string> argv,
                                           std::string cwd) {
        nlohmann::json record = {{"args", argv}, {"cwd", cwd}};
        append_line(log, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (++*seen >= wanted) app.exit(kDone);
      })
      .setup([log, wanted, limit](zv::shell::AppHandle& app) -> std::expected<void, std::string> {
        append_line(log, nlohmann::json{{"ready", GetCurrentProcessId()}}.dump());
        if (wanted <= 0) {
          app.exit(kNoWait);
        } else {
          end_after(app, limit);
        }
        return {};
      });
  build_and_run(builder, std::move(context));
}
