// The sign-in window utilities against real top-level windows of another
// client of the desktop.
#include "services/window_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/foreign_windows_test.h"

namespace zv::services {
namespace {

using std::chrono::milliseconds;
using test::ForeignWindows;
using test::OuterRect;

constexpr milliseconds kPatience{10000};
// How long a window that must not be touched is watched for a request.
constexpr milliseconds kQuietSpell{500};

class WindowUtilsTest : public test::ForeignWindowsTest {
 protected:
  static OuterRect expected_rect(platform::WindowHandle window) {
    const platform::ScreenSize screen = platform::screen_size();
    const WindowPlacement p =
        sign_in_window_placement(platform::window_dpi(window), screen.width, screen.height);
    return {p.x, p.y, p.width, p.height};
  }

  // The index, among handles, of the one the enumeration reports first.
  static std::size_t first_enumerated(const ForeignWindows& windows, std::size_t count) {
    std::size_t first = count;
    platform::enumerate_top_windows([&](platform::WindowHandle w) {
      for (std::size_t i = 0; i < count; ++i) {
        if (windows.handle(i) == w) first = i;
      }
      return first == count;
    });
    return first;
  }

  // The index of the first of two windows seen at wanted within kPatience;
  // 2 when neither got there.
  static std::size_t wait_for_either_rect(ForeignWindows& windows, const OuterRect& wanted) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    do {
      for (std::size_t i = 0; i < 2; ++i) {
        if (windows.outer_rect(i) == wanted) return i;
      }
      std::this_thread::sleep_for(milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return 2;
  }
};

TEST_F(WindowUtilsTest, ClosesOnlyTheWindowWithExactlyTheTitle) {
  const std::string title = test::unique_title("Zenvora Google Girişi");
  auto windows = open({title, ""});
  ASSERT_TRUE(windows);

  std::string lower = title;
  lower[0] = 'z';
  std::string upper_i = title;
  upper_i.replace(upper_i.find("Giri"), 4, "GIRI");
  const std::string near_misses[] = {
      lower, upper_i, title + " ", " " + title, title.substr(0, title.size() - 1), "",
  };
  for (const std::string& wanted : near_misses) {
    EXPECT_FALSE(close_window_titled(wanted)) << "'" << wanted << "'";
  }
  EXPECT_FALSE(windows->wait_for_close_request(0, kQuietSpell));

  EXPECT_TRUE(close_window_titled(title));
  EXPECT_TRUE(windows->wait_for_close_request(0, kPatience));
  EXPECT_FALSE(windows->wait_for_close_request(1, milliseconds(0)));
}

// The stacking order of two fresh windows may still change while the test
// runs (the desktop activates one after the other), so "first" is read from
// the listing around each call. Whatever it is, the move and the close hit the
// same one window and leave the other alone.
TEST_F(WindowUtilsTest, TouchesOnlyTheFirstOfTwoWindowsWithTheSameTitle) {
  const std::string title = test::unique_title("Zenvora Google Girişi");
  auto windows = open({title, title});
  ASSERT_TRUE(windows);
  const OuterRect wanted = expected_rect(windows->handle(0));
  ASSERT_EQ(expected_rect(windows->handle(1)), wanted);
  std::optional<OuterRect> before[2] = {windows->outer_rect(0), windows->outer_rect(1)};
  ASSERT_TRUE(before[0] && before[1]);
  ASSERT_NE(*before[0], wanted) << "the test windows already sit where centring puts them";
  ASSERT_NE(*before[1], wanted) << "the test windows already sit where centring puts them";

  const std::size_t first_at_move = first_enumerated(*windows, 2);
  EXPECT_TRUE(center_window_titled(title, 1, milliseconds(0)));
  const bool order_held_at_move = first_enumerated(*windows, 2) == first_at_move;
  const std::size_t moved = wait_for_either_rect(*windows, wanted);
  ASSERT_LT(moved, 2u) << "neither window was centred";
  const std::size_t other = 1 - moved;
  EXPECT_EQ(windows->outer_rect(other), before[other]);
  if (order_held_at_move) {
    EXPECT_EQ(moved, first_at_move) << "not the first of the listing";
  }

  const std::size_t first_at_close = first_enumerated(*windows, 2);
  EXPECT_TRUE(close_window_titled(title));
  const bool order_held_at_close = first_enumerated(*windows, 2) == first_at_close;
  std::size_t closed = 2;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (closed == 2 && std::chrono::steady_clock::now() < end) {
    for (std::size_t i = 0; i < 2 && closed == 2; ++i) {
      if (windows->wait_for_close_request(i, milliseconds(10))) closed = i;
    }
  }
  ASSERT_LT(closed, 2u) << "neither window was asked to close";
  EXPECT_FALSE(windows->wait_for_close_request(1 - closed, kQuietSpell));
  if (order_held_at_close) {
    EXPECT_EQ(closed, first_at_close) << "not the first of the listing";
  }
  // Unless the listing changed its first between the calls, both hit one window.
  if (order_held_at_move && order_held_at_close && first_at_move == first_at_close) {
    EXPECT_EQ(closed, moved) << "the close hit another window than the move";
  }
}

TEST_F(WindowUtilsTest, ComparesOnlyTheFirst127UnitsOfATitle) {
  // Unique marks first, so that both titles are told apart within 127 units.
  const std::string mark = test::unique_title("t");
  const std::string long_title = mark + std::string(130 - mark.size(), 'a');
  // U+1F600 takes units 127 and 128: only its high surrogate is read.
  const std::string split_title = test::unique_title("s") + std::string(100, 'b');
  const std::string split_padded =
      split_title + std::string(126 - split_title.size(), 'c') + "\xF0\x9F\x98\x80";
  auto windows = open({long_title, split_padded});
  ASSERT_TRUE(windows);

  EXPECT_FALSE(close_window_titled(long_title));
  EXPECT_FALSE(close_window_titled(split_padded));
  EXPECT_FALSE(windows->wait_for_close_request(0, milliseconds(0)));

  EXPECT_TRUE(close_window_titled(long_title.substr(0, 127)));
  EXPECT_TRUE(windows->wait_for_close_request(0, kPatience));
  EXPECT_TRUE(close_window_titled(split_padded.substr(0, 126) + "\xEF\xBF\xBD"));
  EXPECT_TRUE(windows->wait_for_close_request(1, kPatience));
}

TEST_F(WindowUtilsTest, CentresAWindowThatOpensWhileItLooks) {
  const std::string title = test::unique_title("Zenvora Google Girişi");
  bool placed = false;
  // At most 10 seconds of looking.
  std::thread looking([&] { placed = center_window_titled(title, 400, milliseconds(25)); });
  std::this_thread::sleep_for(milliseconds(300));
  auto windows = open({title});
  looking.join();
  ASSERT_TRUE(windows);
  EXPECT_TRUE(placed);
  const OuterRect wanted = expected_rect(windows->handle(0));
  const auto rect = windows->wait_for_rect(0, wanted, kPatience);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, wanted) << to_string(*rect);
}

TEST_F(WindowUtilsTest, GivesUpWhenNoWindowHasTheTitle) {
  EXPECT_FALSE(center_window_titled(test::unique_title("never shown"), 3, milliseconds(10)));
}

// The one test that uses the two fixed titles, with the real waits.
TEST_F(WindowUtilsTest, SignInThreadsCentreTheSignInWindowAndCloseTheDoneWindow) {
  EXPECT_FALSE(close_sign_in_done_window(milliseconds(0), 2, milliseconds(10)));

  auto windows = open({std::string(kSignInWindowTitle), std::string(kSignInDoneWindowTitle)});
  ASSERT_TRUE(windows);
  const OuterRect wanted = expected_rect(windows->handle(0));
  ASSERT_NE(windows->outer_rect(0), wanted);

  center_sign_in_window();
  const auto rect = windows->wait_for_rect(0, wanted, kPatience);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, wanted) << to_string(*rect);

  // The completion window, though there from the start, is asked to close
  // only after the first wait of 0.8 s, and soon after it.
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  std::thread closing([&] { closed = close_sign_in_done_window(); });
  std::optional<milliseconds> asked_after;
  while (!asked_after && std::chrono::steady_clock::now() - start < kPatience) {
    if (windows->wait_for_close_request(1, milliseconds(10))) {
      asked_after =
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    }
  }
  closing.join();
  EXPECT_TRUE(closed);
  ASSERT_TRUE(asked_after) << "the completion window was not asked to close";
  EXPECT_GE(*asked_after, milliseconds(800));
  EXPECT_LT(*asked_after, milliseconds(3000));
  EXPECT_FALSE(windows->wait_for_close_request(0, kQuietSpell));
}

}  // namespace
}  // namespace zv::services
