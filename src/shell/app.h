// Our web-view application shell: the builder, the application and the
// handle through which the program reaches it.
//
//   auto app = zv::shell::Builder()
//                  .single_instance(on_second_instance)
//                  .manage<LaunchState>()
//                  .command_handler(command_dispatcher)
//                  .setup(setup_hook)
//                  .build(std::move(context));
//   if (!app) { /* fatal */ }
//   app->run();  // never returns
//
// Threads: the thread that calls `build` becomes the UI thread. The set-up
// hook, the command handler and download handlers run on it. The
// single-instance callback runs on a thread of its own, one later start at a
// time in the order they came, so that what it looks up on disk never holds
// the loop. AppHandle may be copied and used from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/command.h"
#include "shell/context.h"
#include "shell/runtime.h"
#include "shell/state.h"
#include "shell/window.h"

namespace zv::shell {

namespace detail {
class Core;
struct BuilderParts;
}  // namespace detail

using ListenerId = std::uint64_t;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

  // The managed object of type T; the program stops with "state() called
  // before manage() for <type name>" when there is none.
  template <class T>
  T& state() const {
    if (T* found = try_state<T>()) return *found;
    detail::state_missing(state_type_name<T>());
  }
  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_state(typeid(T)));
  }

  // Sends the event with a JSON payload to every page that listens for it,
  // and to native listeners (called at once on the calling thread). Error:
  // an invalid event name or payload.
  std::expected<void, std::string> emit(std::string_view event, std::string_view json) const;
  // Only to pages of the web view or window labelled `target`.
  std::expected<void, std::string> emit_to(std::string_view target, std::string_view event,
                                           std::string_view json) const;
  ListenerId listen(std::string event, std::function<void(const std::string& json)> handler) const;
  void unlisten(ListenerId id) const;

  // Builds a window with its web view. UI thread only.
  std::expected<Window, std::string> create_window(WindowSettings settings) const;
  // The window with this label, or none.
  std::optional<Window> window(std::string_view label) const;

  // Runs `work` on the UI thread: at once when called there, else queued.
  // Error when the event loop has ended.
  std::expected<void, std::string> post_to_ui(std::function<void()> work) const;

  // Ends the event loop with `code`; posted to the UI thread, returns at once.
  void exit(int code) const;

  // Roaming application data + identifier; local application data +
  // identifier (the web view's profile lives there).
  std::expected<std::string, std::string> app_data_dir() const;
  std::expected<std::string, std::string> local_data_dir() const;

  const std::string& identifier() const;
  const std::string& product_name() const;
  const std::string& version() const;

  // The asynchronous run time (worker pool and blocking pool).
  Runtime& runtime() const;

 private:
  void* find_state(const std::type_info& type) const;
  std::shared_ptr<detail::Core> core_;
};

using SingleInstanceCallback =
    std::function<void(AppHandle&, std::vector<std::string> args, std::string cwd)>;
// True when the request was handled (it then replies, now or later).
using CommandHandler = std::function<bool(CommandRequest)>;
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;

class App {
 public:
  // Runs the event loop on the UI thread: calls the set-up hook once when the
  // loop is ready (an error ends the process with its message), then runs
  // until the last window closes (exit code 0) or `exit(code)` is asked for,
  // and ends the process with that code.
  [[noreturn]] void run();
  AppHandle handle() const { return AppHandle(core_); }

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::Core> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& single_instance(SingleInstanceCallback callback);
  // One object per type; a second manage of the same type is ignored.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    add_state(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // Creates the event loop and starts the single-instance mechanism. In a
  // later start the mechanism hands this process's working folder and
  // arguments to the running one and ends this process with exit code 0.
  std::expected<App, std::string> build(Context context);

 private:
  void add_state(const std::type_info& type, std::shared_ptr<void> object);
  std::unique_ptr<detail::BuilderParts> parts_;
};

}  // namespace zv::shell
