// Real top-level windows that belong to another client of the desktop, for
// the tests of the window services: a second process on windows, a second X
// connection on the host. Every wait here is bounded.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/top_windows.h"

namespace zv::test {

struct OuterRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const OuterRect&) const = default;
};

std::string to_string(const OuterRect& rect);
inline void PrintTo(const OuterRect& rect, std::ostream* out) { *out << to_string(rect); }

struct ForeignWindowOptions {
  // Host only: set the title as a Latin-1 WM_NAME instead of _NET_WM_NAME.
  bool legacy_name = false;
};

class ForeignWindows {
 public:
  // Opens one shown window per title, in order, and waits until the desktop
  // manages each and the enumeration lists it (on the host the titles are set
  // only then). Null with the reason in why when that fails.
  static std::unique_ptr<ForeignWindows> open(const std::vector<std::string>& titles,
                                              std::string& why, ForeignWindowOptions options = {});
  ~ForeignWindows();

  platform::WindowHandle handle(std::size_t index) const;

  // Whether window index received a close request within timeout.
  bool wait_for_close_request(std::size_t index, std::chrono::milliseconds timeout);

  // The window's outer rectangle, frame included, as the desktop has it now.
  std::optional<OuterRect> outer_rect(std::size_t index);

  // Polls outer_rect until it equals wanted or timeout passes; returns the
  // last rectangle seen.
  std::optional<OuterRect> wait_for_rect(std::size_t index, const OuterRect& wanted,
                                         std::chrono::milliseconds timeout);

  struct Impl;

 private:
  explicit ForeignWindows(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Why there is no desktop to open test windows on, or nothing when there is
// one (host: DISPLAY unset).
std::optional<std::string> desktop_missing();

// A title no other window on the desktop has: text followed by a mark that is
// different in every call and every process.
std::string unique_title(const std::string& text);

// Whether window is among the top-level windows the enumeration reports.
bool is_enumerated(platform::WindowHandle window);

}  // namespace zv::test
