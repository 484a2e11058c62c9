// A launched file's bytes as the page gets them: opened by the program, read
// to its end, a read error after the same prefix as an open error.
#pragma once

#include <expected>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "app/launch.h"
#include "platform/files.h"

namespace zv::app {

inline std::expected<std::string, std::string> read_launched_file(LaunchState& state,
                                                                  std::string_view path) {
  auto file = open_launched_file(state, path);
  if (!file) return std::unexpected(file.error());
  auto bytes = platform::read_opened_file(*file);
  if (!bytes) return std::unexpected(std::string(kReadErrorPrefix) + bytes.error());
  return bytes;
}

// What a read of the launched path gives the page: the bytes' count or the
// error text.
inline std::string read_outcome(LaunchState& state, const std::string& path) {
  auto bytes = read_launched_file(state, path);
  return bytes ? std::to_string(bytes->size()) + " bytes" : bytes.error();
}

// fn on a thread of its own; the future does not wait for it when dropped, so
// a read that hangs holds no test up.
inline std::future<std::string> on_thread(std::function<std::string()> fn) {
  std::packaged_task<std::string()> task(std::move(fn));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  return result;
}

}  // namespace zv::app
