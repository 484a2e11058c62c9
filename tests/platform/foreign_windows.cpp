/*
 * Platform-independent parts of the test-window helpers. They format a rectangle for gtest
 * messages, make titles unique per call and process, check that a window is among the top-level
 * windows, and poll outer_rect until a wanted rectangle appears.
 */
#include "platform/foreign_windows.h"

#include <atomic>
#include <random>
#include <thread>

namespace zv::test {

// Formats as width x height + x + y, for example "300x200+10+10".
std::string to_string(const OuterRect& rect) {
  return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" +
         std::to_string(rect.x) + "+" + std::to_string(rect.y);
}

std::string unique_title(const std::string& text) {
  // The mark is drawn once per process. The atomic counter gives each call its own suffix, so
  // repeated calls yield "text #<mark>.0", "text #<mark>.1", and so on.
  static const unsigned process_mark = std::random_device{}();
  static std::atomic<int> counter{0};
  return text + " #" + std::to_string(process_mark) + "." + std::to_string(counter++);
}

bool is_enumerated(platform::WindowHandle window) {
  bool seen = false;
  // The callback returns false on the match so the walk can stop there. seen holds only the latest
  // comparison.
  platform::enumerate_top_windows([&](platform::WindowHandle w) {
    seen = w == window;
    return !seen;
  });
  return seen;
}

std::optional<OuterRect> ForeignWindows::wait_for_rect(std::size_t index, const OuterRect& wanted,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<OuterRect> rect = outer_rect(index);
  // A missing rectangle never equals wanted, so polling goes on. At least one read happens even
  // with a zero timeout.
  while (rect != wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rect = outer_rect(index);
  }
  return rect;
}

}  // namespace zv::test
