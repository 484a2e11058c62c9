// Pieces the windows shell tests share: wide texts, the probes' paths and
// reading their logs.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "platform/win32_win.h"
#include "test_support.h"

namespace zv::test {

using platform::narrow;
using platform::wide;

// A build path ("Z:/...") as Windows writes it.
inline std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

inline std::string shell_probe() { return windows_path(ZV_SHELL_PROBE); }
inline std::string launch_probe() { return windows_path(ZV_LAUNCH_PROBE); }

// The log's records once it holds at least `count` (or what it holds when
// the time is up).
inline std::vector<nlohmann::json> wait_for_records(
    const std::string& log, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<nlohmann::json> records;
  while (true) {
    records.clear();
    for (const std::string& line : read_lines(log).value_or(std::vector<std::string>{})) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) records.push_back(std::move(parsed));
    }
    if (records.size() >= count || std::chrono::steady_clock::now() > deadline) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zv::test
