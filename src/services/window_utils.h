// Finding, placing and closing the browser's sign-in windows. They belong to
// another process, so they are found among all top-level windows by their
// exact title. The waits and tries are parameters only so that tests can
// shorten them; callers use the defaults.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/top_windows.h"

namespace zv::services {

// Title of the site's sign-in page, shown by the browser as its window title.
inline constexpr std::string_view kSignInWindowTitle = "Zenvora Google Girişi";
// Title of the page that the loopback endpoint answers a sign-in with.
inline constexpr std::string_view kSignInDoneWindowTitle = "Zenvora girişi tamamlandı";

// What one search over the top-level windows looks for and what it found.
struct TitleSearch {
  bool found = false;
  platform::WindowHandle window = 0;  // meaningful only when found
  std::string_view title;             // the wanted title, UTF-8; not copied
};

// The enumeration callback: compares the first 127 UTF-16 units of the
// window's title, byte for byte as UTF-8, with the wanted one. On a match it
// records the window and returns false to stop; otherwise true to go on.
bool match_window_title(platform::WindowHandle window, TitleSearch& search);

// Asks the first top-level window titled exactly title to close, without
// waiting for it. Returns whether such a window was found.
bool close_window_titled(std::string_view title);

struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where the sign-in window goes: 520 x 680 at 96 DPI, scaled up (never down)
// with dpi, centred on a screen of the given size; x and y go negative when
// the window is larger than the screen.
WindowPlacement sign_in_window_placement(unsigned dpi, int screen_width, int screen_height);

// Up to tries times: looks for a window titled title; when there is one, puts
// it where sign_in_window_placement says for its DPI and the primary screen
// and returns true; otherwise waits interval (also after the last try).
// Returns false when no window turned up.
bool center_window_titled(std::string_view title, int tries, std::chrono::milliseconds interval);

// Thread body: centres the sign-in window once it appears, looking for about
// 15 seconds. Blocks its thread throughout.
void center_sign_in_window(int tries = 150,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Thread body: after first_wait, tries to close the completion page's window
// up to tries times, interval apart (also after the last try). Returns whether
// it closed it.
bool close_sign_in_done_window(
    std::chrono::milliseconds first_wait = std::chrono::milliseconds(800), int tries = 30,
    std::chrono::milliseconds interval = std::chrono::milliseconds(100));

}  // namespace zv::services
