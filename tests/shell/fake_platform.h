// A platform backend without an engine for the shell core's own tests: the
// loop is a queue run on the test's thread, windows record the events the
// core delivers to them, and calls go straight into Host::handle_ipc.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/core.h"

namespace zv::shell::test {

struct FakeWindowLog {
  struct Event {
    std::string event, handler_ids, payload;
  };
  std::vector<Event> events;
  int unminimized = 0, focused = 0;
};

class FakeWindow final : public backend::WindowBackend {
 public:
  explicit FakeWindow(std::shared_ptr<FakeWindowLog> log) : log_(std::move(log)) {}
  void deliver_event(const std::string& event, const std::string& handler_ids,
                     const std::string& payload) override {
    log_->events.push_back({event, handler_ids, payload});
  }
  void unminimize() override { ++log_->unminimized; }
  void set_focus() override { ++log_->focused; }
  void* native_handle() override { return log_.get(); }
  void close() override {}

 private:
  std::shared_ptr<FakeWindowLog> log_;
};

class FakePlatform final : public backend::Platform {
 public:
  std::expected<void, std::string> init(backend::Host& host, const Context&,
                                        const std::string& profile) override {
    host_ = &host;
    profile_dir = profile;
    return {};
  }
  std::expected<void, std::string> start_single_instance(const SingleInstanceNames& n) override {
    names = n;
    return {};
  }
  int run(std::function<void()> ready) override {
    ready();
    while (!quit_) run_pending(std::chrono::milliseconds(5000));
    ended_ = true;
    return code_;
  }
  bool post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(work));
    wake_.notify_all();
    return true;
  }
  void quit(int code) override {
    if (quit_) return;
    quit_ = true;
    code_ = code;
  }
  std::expected<std::unique_ptr<backend::WindowBackend>, std::string> create_window(
      const WindowSettings& settings, const std::optional<WindowIcon>&, std::string_view) override {
    if (settings.url == "fail:") return std::unexpected(std::string("cannot build the web view"));
    auto log = std::make_shared<FakeWindowLog>();
    windows[settings.label] = log;
    return std::make_unique<FakeWindow>(log);
  }

  // Runs queued work on the calling thread (the UI thread of the test);
  // waits up to `wait` for the first item. Returns how many ran.
  int run_pending(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [&] { return !queue_.empty(); });
    int ran = 0;
    while (!queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      ++ran;
      lock.lock();
    }
    return ran;
  }

  bool quit_requested() const { return quit_; }
  int exit_code() const { return code_; }

  std::map<std::string, std::shared_ptr<FakeWindowLog>> windows;
  std::optional<SingleInstanceNames> names;
  std::string profile_dir;

 private:
  backend::Host* host_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false, ended_ = false;
  int code_ = -1;
};

}  // namespace zv::shell::test
