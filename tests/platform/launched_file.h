// A launched file's bytes as the page gets them: opened by the program, read
// to its end, a read error after the same prefix as an open error.
#pragma once

#include <expected>
#include <string>
#include <string_view>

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

}  // namespace zv::app
