// The top-level window service against real windows of another client.
#include "platform/top_windows.h"

#include <gtest/gtest.h>

#include <array>

#include "base/utf.h"
#include "platform/foreign_windows_test.h"

namespace zv::platform {
namespace {

using std::chrono::milliseconds;
using test::OuterRect;

using TopWindowsTest = test::ForeignWindowsTest;

// The title mixes two-byte letters with a four-byte sequence, so UTF-16 unit counts differ from
// UTF-8 byte counts.
TEST_F(TopWindowsTest, ReadsTitlesAsUtf16CutToTheBuffer) {
  const std::string title = test::unique_title("Grüße \xF0\x9F\x98\x80 Girişi");
  auto windows = open({title, ""});
  ASSERT_TRUE(windows);
  const std::u16string units = utf8_to_utf16(title);

  std::array<char16_t, 256> buffer;
  // Filling with '#' makes any unit written past the terminator visible.
  buffer.fill(u'#');
  // The result is the number of UTF-16 units copied, without the terminator.
  ASSERT_EQ(read_window_title(windows->handle(0), buffer.data(), 256),
            static_cast<int>(units.size()));
  EXPECT_EQ(std::u16string(buffer.data()), units);

  // A buffer of n units takes n - 1 of them and the terminating 0; the cut
  // may fall inside a surrogate pair (units 6 and 7 here).
  for (int size : {8, 7, 2}) {
    buffer.fill(u'#');
    // With size 8, units 0 to 6 are copied and the 0 goes into index 7; size 2 leaves just the
    // first unit.
    ASSERT_EQ(read_window_title(windows->handle(0), buffer.data(), size), size - 1) << size;
    EXPECT_EQ(std::u16string(buffer.data()), units.substr(0, size - 1)) << size;
    EXPECT_EQ(buffer[size], u'#') << "wrote past the buffer of " << size;
  }
  buffer.fill(u'#');
  EXPECT_EQ(read_window_title(windows->handle(0), buffer.data(), 1), 0);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(buffer[1], u'#');

  // The second window's title is empty, so even a large buffer yields 0.
  EXPECT_EQ(read_window_title(windows->handle(1), buffer.data(), 256), 0);
}

TEST_F(TopWindowsTest, EnumeratesTheWindowsOfOtherClientsAndStopsWhenAsked) {
  auto windows = open({test::unique_title("one"), test::unique_title("two")});
  ASSERT_TRUE(windows);
  int seen_ours = 0;
  int visited = 0;
  // Returning true keeps the walk going over every top-level window.
  enumerate_top_windows([&](WindowHandle w) {
    ++visited;
    if (w == windows->handle(0) || w == windows->handle(1)) ++seen_ours;
    return true;
  });
  EXPECT_EQ(seen_ours, 2);

  int visited_after_stop = 0;
  enumerate_top_windows([&](WindowHandle) {
    ++visited_after_stop;
    return false;
  });
  // Returning false from the first call stops the walk at once.
  EXPECT_EQ(visited_after_stop, 1);
  EXPECT_GE(visited, 2);
}

TEST_F(TopWindowsTest, MovesAndSizesTheOuterRectangle) {
  auto windows = open({test::unique_title("moved")});
  ASSERT_TRUE(windows);
  // The second rectangle differs from the first in every field, so a call that left position or
  // size unchanged would fail.
  for (const OuterRect wanted : {OuterRect{100, 120, 400, 300}, OuterRect{37, 41, 333, 222}}) {
    EXPECT_TRUE(
        move_resize_window(windows->handle(0), wanted.x, wanted.y, wanted.width, wanted.height));
    // The move may show up late, so the rectangle is polled.
    const auto rect = windows->wait_for_rect(0, wanted, milliseconds(10000));
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, wanted);
  }
}

TEST_F(TopWindowsTest, PostsACloseRequestWithoutWaiting) {
  auto windows = open({test::unique_title("closed"), test::unique_title("left open")});
  ASSERT_TRUE(windows);
  EXPECT_TRUE(post_close_request(windows->handle(0)));
  EXPECT_TRUE(windows->wait_for_close_request(0, milliseconds(10000)));
  // Only the addressed window may get the request; 300 ms bounds this wait.
  EXPECT_FALSE(windows->wait_for_close_request(1, milliseconds(300)));
}

TEST_F(TopWindowsTest, ReportsAScreenAndADpi) {
  auto windows = open({test::unique_title("dpi")});
  ASSERT_TRUE(windows);
  const ScreenSize screen = screen_size();
  EXPECT_GT(screen.width, 0);
  EXPECT_GT(screen.height, 0);
  const unsigned dpi = window_dpi(windows->handle(0));
  // 48 to 480 is half to five times the usual 96 DPI.
  EXPECT_GE(dpi, 48u);
  EXPECT_LE(dpi, 480u);
}

TEST(XftDpiFromResources, ReadsTheLastXftDpiLine) {
  const struct {
    const char* resources;
    unsigned dpi;
  } cases[] = {
      {"Xft.dpi:\t120\n", 120},    {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"  Xft.dpi :  192  ", 192}, {"Xft.dpi:\t96.4\n", 96},
      {"Xft.dpi:\t96.5\n", 97},    {"Xft.dpi:\t120\nXft.dpi:\t144\n", 144},
      {"Xft.dpi:\t120\r\n", 120},  {"", 0},
      {"Xft.dpi:\n", 0},           {"Xft.dpi:\tbig\n", 0},
      {"Xft.dpi:\t-96\n", 0},      {"Xft.dpi:\t0\n", 0},
      {"Xft.dpix:\t96\n", 0},      {"xft.dpi:\t96\n", 0},
      {"Xterm*Xft.dpi\n", 0},
  };
  // Fractions round to nearest, 96.5 going to 97; a missing, empty, non-numeric, negative or zero
  // value, or a key spelled otherwise, gives 0.
  for (const auto& c : cases) {
    EXPECT_EQ(xft_dpi_from_resources(c.resources), c.dpi) << c.resources;
  }
}

}  // namespace
}  // namespace zv::platform
