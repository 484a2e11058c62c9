#include "app/launch_queue.h"

#include "app/setup.h"
#include "platform/process.h"

namespace zv::app {

void queue_launch(shell::AppHandle& app, Launch launch) {
  // Later starts come here from the shell's own thread; the queue and its
  // event stay with the loop, in the order the starts came. Once the loop
  // has ended there is no page left to collect it.
  (void)app.post_to_ui([app, launch = std::move(launch)]() mutable {
    enqueue_launch(app.state<LaunchState>(), std::move(launch));
    (void)app.emit("zv-launch", "null");
  });
}

void queue_first_launch(shell::AppHandle& app, const std::vector<std::string>& args) {
  // A folder that cannot be read is empty: relative paths stand as they are.
  std::string folder = platform::native_working_directory().value_or("");
  if (auto launch = parse_launch(args, folder)) queue_launch(app, std::move(*launch));
}

void on_second_instance(shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
  if (auto launch = parse_launch(args, cwd)) queue_launch(app, std::move(*launch));
  if (auto window = main_window(app)) {
    (void)window->unminimize();
    (void)window->set_focus();
  }
}

}  // namespace zv::app
