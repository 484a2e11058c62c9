// Top-level windows through user32.
#include <windows.h>

#include "platform/top_windows.h"

namespace zv::platform {
namespace {

// The handle value is the HWND itself, cast both ways with no lookup.
HWND as_hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// EnumWindows callback: the context is the address of the caller's visitor, and a false from the
// visitor stops the enumeration.
BOOL CALLBACK visit_one(HWND window, LPARAM context) {
  const auto& visit = *reinterpret_cast<const std::function<bool(WindowHandle)>*>(context);
  return visit(reinterpret_cast<WindowHandle>(window)) ? TRUE : FALSE;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Windows before 10 1607 (and some Wine versions) have no GetDpiForWindow.
GetDpiForWindowFn get_dpi_for_window() {
  // The lookup runs once, on the first call, as a function-local static; a null result is kept
  // too, so later calls do not look again.
  static const GetDpiForWindowFn fn = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
                                   GetProcAddress(user32, "GetDpiForWindow")));
  }();
  return fn;
}

}  // namespace

void enumerate_top_windows(const std::function<bool(WindowHandle)>& visit) {
  // Passing the visitor by address is enough because EnumWindows returns only after its last
  // callback; its own result is dropped.
  EnumWindows(visit_one, reinterpret_cast<LPARAM>(&visit));
}

int read_window_title(WindowHandle window, char16_t* buffer, int size) {
  // A size of zero or less returns 0 without asking the system.
  if (size <= 0) return 0;
  const int read = GetWindowTextW(as_hwnd(window), reinterpret_cast<wchar_t*>(buffer), size);
  // GetWindowTextW gives 0 for a failure or an empty title; a negative count is clamped to 0 as
  // well.
  return read < 0 ? 0 : read;
}

bool post_close_request(WindowHandle window) {
  // Posting returns at once: true means the message was queued, not that the window has closed.
  return PostMessageW(as_hwnd(window), WM_CLOSE, 0, 0) != 0;
}

bool move_resize_window(WindowHandle window, int x, int y, int width, int height) {
  // SWP_NOZORDER keeps the window's z-order place, so the null insert-after handle is ignored.
  return SetWindowPos(as_hwnd(window), nullptr, x, y, width, height, SWP_NOZORDER) != 0;
}

unsigned window_dpi(WindowHandle window) {
  const GetDpiForWindowFn fn = get_dpi_for_window();
  // 0 means no DPI is known, whether the function is missing or returned 0 itself.
  return fn == nullptr ? 0 : fn(as_hwnd(window));
}

ScreenSize screen_size() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

}  // namespace zv::platform
