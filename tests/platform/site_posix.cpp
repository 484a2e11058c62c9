/*
 * Checks that site_url ignores a ZV_DESKTOP_URL holding bytes that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/site.h"

namespace zv::app {
namespace {

TEST(SiteUrlPosix, AValueThatIsNotUnicodeFallsBackToTheBuiltInAddress) {
  ::setenv("ZV_DESKTOP_URL", "http://localhost:8099/\xff", 1);
  EXPECT_EQ(site_url(), "https://zenvora.com/");
  ::unsetenv("ZV_DESKTOP_URL");
}

}  // namespace
}  // namespace zv::app
