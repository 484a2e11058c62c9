/*
 * Finds top-level windows by exact UTF-8 title. The enumeration callback fills in a TitleSearch,
 * and the window it records is then closed or moved. Centring and closing retry in loops that
 * sleep between tries, because the window may not exist yet when they start.
 */
#include "services/window_utils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "base/utf.h"

namespace zv::services {
namespace {

constexpr int kTitleBufferUnits = 128;
constexpr std::int64_t kReferenceDpi = 96;
constexpr std::int64_t kReferenceWidth = 520;
constexpr std::int64_t kReferenceHeight = 680;

// Returns whether the callback matched; the handle is left in search.window.
bool find_window_titled(TitleSearch& search) {
  platform::enumerate_top_windows(
      [&search](platform::WindowHandle window) { return match_window_title(window, search); });
  return search.found;
}

}  // namespace

bool match_window_title(platform::WindowHandle window, TitleSearch& search) {
  std::array<char16_t, kTitleBufferUnits> buffer{};
  const int length = platform::read_window_title(window, buffer.data(), kTitleBufferUnits);
  // A window whose title is empty or cannot be read is skipped, and the enumeration goes on.
  if (length <= 0) return true;
  // The length is clamped to 127 units, so a longer title is compared by its first 127 units only,
  // and a wanted title longer than that never matches.
  const auto units = std::u16string_view(buffer.data(), std::min(length, kTitleBufferUnits - 1));
  if (utf16_to_utf8(units) != search.title) return true;
  search.window = window;
  search.found = true;
  return false;
}

bool close_window_titled(std::string_view title) {
  TitleSearch search{.title = title};
  if (find_window_titled(search)) platform::post_close_request(search.window);
  return search.found;
}

WindowPlacement sign_in_window_placement(unsigned dpi, int screen_width, int screen_height) {
  // A DPI below 97 counts as 96, so the window never shrinks; at 144 DPI it is 780 x 1020.
  const std::int64_t scale = dpi < 97 ? kReferenceDpi : dpi;
  WindowPlacement placement;
  placement.width = static_cast<int>(scale * kReferenceWidth / kReferenceDpi);
  placement.height = static_cast<int>(scale * kReferenceHeight / kReferenceDpi);
  // Integer division truncates toward zero, also for a negative difference.
  placement.x = static_cast<int>((std::int64_t{screen_width} - placement.width) / 2);
  // On a 1920 x 1080 screen at 96 DPI this gives x 700 and y 200.
  placement.y = static_cast<int>((std::int64_t{screen_height} - placement.height) / 2);
  return placement;
}

bool center_window_titled(std::string_view title, int tries, std::chrono::milliseconds interval) {
  for (int i = 0; i < tries; ++i) {
    // Each try starts a new search, so nothing found by an earlier pass carries over.
    TitleSearch search{.title = title};
    if (!find_window_titled(search)) {
      std::this_thread::sleep_for(interval);
      continue;
    }
    const platform::ScreenSize screen = platform::screen_size();
    const WindowPlacement placement =
        sign_in_window_placement(platform::window_dpi(search.window), screen.width, screen.height);
    platform::move_resize_window(search.window, placement.x, placement.y, placement.width,
                                 placement.height);
    return true;
  }
  return false;
}

void center_sign_in_window(int tries, std::chrono::milliseconds interval) {
  center_window_titled(kSignInWindowTitle, tries, interval);
}

bool close_sign_in_done_window(std::chrono::milliseconds first_wait, int tries,
                               std::chrono::milliseconds interval) {
  std::this_thread::sleep_for(first_wait);
  for (int i = 0; i < tries; ++i) {
    // The close request is posted and not awaited, so true means only that the window was found
    // and asked to close.
    if (close_window_titled(kSignInDoneWindowTitle)) return true;
    std::this_thread::sleep_for(interval);
  }
  return false;
}

}  // namespace zv::services
