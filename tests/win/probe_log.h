// What the windows probes share: one JSON record per line appended to a log
// file, and a time limit after which a probe ends by itself.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/utf.h"
#include "shell/app.h"

namespace zv::test::probe {

// Exit codes of a probe that ran as the first start.
inline constexpr int kDone = 10;      // it got what it waited for
inline constexpr int kTimedOut = 11;  // its time limit ran out first
inline constexpr int kNoWait = 12;    // it was told to wait for nothing

inline void append_line(const std::string& path, const std::string& line) {
  std::u16string name = zv::utf8_to_utf16(path);
  FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(name.c_str()), L"ab");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

// Ends the loop with kTimedOut after `ms` milliseconds.
inline void end_after(const zv::shell::AppHandle& app, long ms) {
  std::thread([app, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    app.exit(kTimedOut);
  }).detach();
}

}  // namespace zv::test::probe
