/*
 * Runs the program from its native arguments. The two maintenance modes change the context menu
 * and end the process at once; any other start builds the shell with single-instance forwarding,
 * the launch and download states, the command dispatcher and the set-up hook. The shell context is
 * made on a thread with a large stack, and then the event loop runs. A failure at any start step
 * prints its text to stderr and ends the process with code 1.
 */
#include "app/app_main.h"

#include <cstdio>
#include <optional>

#include "app/dispatcher.h"
#include "app/launch.h"
#include "app/launch_queue.h"
#include "app/modes.h"
#include "app/setup.h"
#include "app/shell_menu.h"
#include "config/app_context.h"
#include "downloads/records.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "shell/app.h"

namespace zv::app {
namespace {

// 8 MiB of stack for the thread that runs config::app_context.
constexpr std::size_t kStartupStack = 8 * 1024 * 1024;
constexpr int kStartFailureExitCode = 1;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  platform::exit_process(kStartFailureExitCode);
}

// False when the executable path is unknown or the registry write fails; the error text is
// dropped, so the exit code is the only report.
bool register_shell_step(const std::expected<std::string, std::string>& executable) {
  if (!executable) return false;
  return register_shell(*executable).has_value();
}

}  // namespace

void app_main() {
  // In the system's spelling, so that the first start finds every file it names.
  std::vector<std::string> args = platform::native_arguments();

  // Both maintenance modes end the process inside their case, before any shell object is built.
  switch (find_mode(args)) {
    case Mode::register_shell:
      platform::exit_process(register_shell_step(platform::executable_path()) ? 0 : 1);
    case Mode::unregister_shell:
      unregister_shell();
      platform::exit_process(0);
    case Mode::ordinary:
      break;
  }

  shell::Builder builder;
  builder.single_instance(on_second_instance)
      .manage<LaunchState>()
      .manage<downloads::DownloadState>()
      .command_handler(command_dispatcher)
      .setup([args = std::move(args)](shell::AppHandle& app) mutable {
        // `args` is moved into the closure because setup runs later, once the loop is ready, after
        // this function's locals have been handed off.
        return setup_app(app, std::move(args));
      });

  std::optional<std::expected<shell::Context, std::string>> context;
  // `context` is set inside the started thread and is read below only after run_on_thread reports
  // success.
  auto started = platform::run_on_thread(kStartupStack, [&] { context = config::app_context(); });
  if (!started) fail_start(started.error());
  if (!*context) fail_start("Zenvora başlatılamadı: " + context->error());

  // First unwraps the optional, then the expected that was checked just above.
  auto app = builder.build(std::move(**context));
  if (!app) fail_start("Zenvora başlatılamadı: " + app.error());
  app->run();
}

}  // namespace zv::app
