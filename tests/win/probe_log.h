// What the windows probes share: one JSON record per line appended to a log
// file, a time limit after which a probe ends by itself, and the start of
// its loop.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "base/utf.h"
#include "probe_exit_codes.h"
#include "shell/app.h"

namespace zv::test::probe {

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

// Builds the probe and runs its loop; a probe that cannot be built says why
// and ends with 1.
[[noreturn]] inline void build_and_run(zv::shell::Builder& builder, zv::shell::Context context) {
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    std::exit(1);
  }
  app->run();
}

}  // namespace zv::test::probe
