// The sign-in window utilities against real top-level windows of another
// client of the desktop.
#include "services/window_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(WindowUtilsTest, TouchesOnlyTheFirstOfTwoWindowsWithTheSameTitle) {
  const std::string title = test::unique_title("Zenvora Google Girişi");
  auto windows = open({title, title});
  ASSERT_TRUE(windows);
  const std::size_t first = first_enumerated(*windows, 2);
  ASSERT_LT(first, 2u);
  const std::size_t second = 1 - first;

  const auto second_before = windows->outer_rect(second);
  ASSERT_TRUE(second_before);
  const OuterRect wanted = expected_rect(windows->handle(first));
  ASSERT_NE(*second_before, wanted) << "the test windows already sit where centring puts them";

  EXPECT_TRUE(center_window_titled(title, 1, milliseconds(0)));
  const auto placed = windows->wait_for_rect(first, wanted, kPatience);
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, wanted) << to_string(*placed);
  EXPECT_EQ(windows->outer_rect(second), second_before);

  EXPECT_TRUE(close_window_titled(title));
  EXPECT_TRUE(windows->wait_for_close_request(first, kPatience));
  EXPECT_FALSE(windows->wait_for_close_request(second, kQuietSpell));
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

  EXPECT_TRUE(close_sign_in_done_window());
  EXPECT_TRUE(windows->wait_for_close_request(1, kPatience));
  EXPECT_FALSE(windows->wait_for_close_request(0, kQuietSpell));
}

}  // namespace
}  // namespace zv::services
