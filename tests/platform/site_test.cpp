/*
 * Checks that site_url returns ZV_DESKTOP_URL exactly as set, including empty or space-padded
 * values, and falls back to the built-in address only when the variable is unset.
 */
#include "app/site.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zv::app {
namespace {

TEST(SiteUrl, TheVariableAsItStandsElseTheBuiltInAddress) {
  struct Case {
    std::optional<std::string> variable;
    std::string expected;
  };
  // An empty value counts as set: it comes back empty instead of falling back.
  const Case cases[] = {
      {std::nullopt, "https://zenvora.com/"},
      {"http://localhost:8099/dev", "http://localhost:8099/dev"},  // no "/" added
      {"", ""},                                                    // not trimmed or tested
      {"  https://x.example/ ", "  https://x.example/ "},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env("ZV_DESKTOP_URL", c.variable);
    EXPECT_EQ(site_url(), c.expected) << c.variable.value_or("(unset)");
  }
}

}  // namespace
}  // namespace zv::app
