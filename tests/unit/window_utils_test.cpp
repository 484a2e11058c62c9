/*
 * Checks that sign_in_window_placement scales a 520 x 680 window from 96 DPI and centres it on the
 * given screen, truncating each value toward zero.
 */
#include "services/window_utils.h"

#include <gtest/gtest.h>

namespace zv::services {
namespace {

struct PlacementCase {
  unsigned dpi;
  int screen_width;
  int screen_height;
  WindowPlacement placement;
};

// At 120 DPI, 520*120/96 = 650 and 680*120/96 = 850, so x = (1920-650)/2 = 635 and y =
// (1080-850)/2 = 115. A screen narrower than the window gives a negative origin: (517-520)/2 =
// -1.5 becomes -1.
TEST(SignInWindowPlacement, ScalesFrom96DpiAndCentres) {
  const PlacementCase cases[] = {
      {96, 1920, 1080, {700, 200, 520, 680}},
      {120, 1920, 1080, {635, 115, 650, 850}},
      {144, 2560, 1440, {890, 210, 780, 1020}},
      {168, 2560, 1440, {825, 125, 910, 1190}},
      {100, 1920, 1080, {689, 186, 541, 708}},  // 541.66 and 708.33 truncated
      // Below 97 counts as 96: nothing makes the window smaller.
      {0, 1920, 1080, {700, 200, 520, 680}},
      {72, 1920, 1080, {700, 200, 520, 680}},
      {97, 1920, 1080, {697, 196, 525, 687}},
      // Larger than the screen: negative, and truncated toward zero (-0.5 -> 0).
      {96, 500, 600, {-10, -40, 520, 680}},
      {96, 519, 679, {0, 0, 520, 680}},
      {96, 517, 677, {-1, -1, 520, 680}},
      {192, 800, 600, {-120, -380, 1040, 1360}},
      {96, 0, 0, {-260, -340, 520, 680}},
  };
  for (const auto& c : cases) {
    const WindowPlacement p = sign_in_window_placement(c.dpi, c.screen_width, c.screen_height);
    EXPECT_EQ(p.width, c.placement.width) << c.dpi;
    EXPECT_EQ(p.height, c.placement.height) << c.dpi;
    EXPECT_EQ(p.x, c.placement.x) << c.dpi << " on " << c.screen_width;
    EXPECT_EQ(p.y, c.placement.y) << c.dpi << " on " << c.screen_height;
  }
}

}  // namespace
}  // namespace zv::services
