// The desktop's top-level windows, whoever owns them: enumerate, read a title,
// ask a window to close, move and size it, and the DPI and screen size to do
// that with. Windows uses user32; the host uses the X server of $DISPLAY
// (through the window manager's client list), and sees no windows without one.
// Every function may be called from any thread. Nothing here reports the
// system's reason for a failure: callers pass over windows they cannot handle.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zv::platform {

// An HWND on windows, an X window id on the host; 0 is no window.
using WindowHandle = std::uintptr_t;

// Calls visit for each top-level window, in the system's order (windows: the
// Z order; host: the window manager's client list, oldest first, or the root
// window's children when no window manager keeps such a list), until visit
// returns false. Visits nothing when no desktop can be reached.
void enumerate_top_windows(const std::function<bool(WindowHandle)>& visit);

// Reads the window's title into buffer, which holds size UTF-16 units: at most
// size - 1 units followed by a 0; the cut may split a surrogate pair. Returns
// the number of units read; 0 when the window has no title, is gone or cannot
// be read. Windows: GetWindowTextW; host: the UTF-8 _NET_WM_NAME, else
// WM_NAME, cut the same way.
int read_window_title(WindowHandle window, char16_t* buffer, int size);

// Asks the window to close, without waiting for it (windows: WM_CLOSE posted;
// host: _NET_CLOSE_WINDOW to the window manager, else WM_DELETE_WINDOW to a
// window that takes it). Returns whether the request was sent.
bool post_close_request(WindowHandle window);

// Moves the window's outer top-left corner, frame included, to (x, y) and gives
// it an outer size of width x height, keeping its place in the stacking order.
// Returns whether the request was made; a window manager may still adjust it.
bool move_resize_window(WindowHandle window, int x, int y, int width, int height);

// The DPI that the window is shown at; 0 when the system cannot tell (windows:
// GetDpiForWindow, which older systems lack; host: the Xft.dpi resource, else
// the screen's physical size).
unsigned window_dpi(WindowHandle window);

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The size of the primary screen in pixels; 0 x 0 when there is none.
ScreenSize screen_size();

// The value of Xft.dpi in an X resource text ("name:\tvalue" lines), rounded
// to a whole number; 0 when it is absent or not a positive number.
unsigned xft_dpi_from_resources(std::string_view resources);

}  // namespace zv::platform
