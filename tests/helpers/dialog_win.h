// Finding a dialog of a given process as a user sees it: a top-level window
// found by its title with the program's own window search, and the message
// it shows.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/top_windows.h"
#include "platform/win32_win.h"
#include "services/window_utils.h"

namespace zv::test {

// The first top-level window of process `pid` titled exactly `title`; null
// when none turned up within `limit`.
inline HWND wait_for_window_of(std::uint32_t pid, std::string_view title,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    services::TitleSearch search{.title = title};
    platform::enumerate_top_windows([&](platform::WindowHandle window) {
      DWORD owner = 0;
      GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &owner);
      return owner != pid || services::match_window_title(window, search);
    });
    if (search.found) return reinterpret_cast<HWND>(search.window);
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The texts of the window's static controls, one after the other: what a
// message box says.
inline std::string static_texts_of(HWND window) {
  std::string texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (_wcsicmp(name, L"Static") == 0) {
          wchar_t text[2048] = {};
          const int length = GetWindowTextW(child, text, 2048);
          *reinterpret_cast<std::string*>(data) += platform::narrow(text, length);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

}  // namespace zv::test
