#include "app/launch_queue.h"

#include "app/setup.h"

namespace zv::app {

void queue_launch(shell::AppHandle& app, Launch launch) {
  enqueue_launch(app.state<LaunchState>(), std::move(launch));
  (void)app.emit("zv-launch", "null");
}

void on_second_instance(shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
  if (auto launch = parse_launch(args, cwd)) queue_launch(app, std::move(*launch));
  if (auto window = main_window(app)) {
    (void)window->unminimize();
    (void)window->set_focus();
  }
}

}  // namespace zv::app
