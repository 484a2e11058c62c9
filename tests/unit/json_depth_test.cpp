#include "base/json_depth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zv::json {
namespace {

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"", 0},
      {"17", 0},
      {R"("[[[")", 0},
      {"[]", 1},
      {"{}", 1},
      {R"([1,{"a":[null]},[]])", 3},
      {R"({"a":"]]]","b":[["{"]]})", 3},
      {R"(["\"[[", "\\", [0]])", 2},  // an escaped quote does not end the string
      {R"(["\\"] )", 1},              // nor does an escaped backslash start one
      {"[[]][[[]]]", 3},
      {" [ [ ] ] ", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nesting_depth(c.text, 1000), c.depth) << c.text;
    if (nlohmann::json::accept(c.text)) {
      // For valid text the count is the document's real depth.
      std::size_t walked = 0;
      auto walk = nlohmann::json::parse(
          c.text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if (event == nlohmann::json::parse_event_t::object_start ||
                event == nlohmann::json::parse_event_t::array_start) {
              walked = std::max<std::size_t>(walked, depth + 1);
            }
            return true;
          });
      (void)walk;
      EXPECT_EQ(walked, c.depth) << c.text;
    }
  }
}

TEST(JsonDepth, StopsOnceTheLimitIsPassed) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(nesting_depth(deep, 512), 513u);
  EXPECT_TRUE(nests_deeper_than(deep, 512));
  const std::string at_limit = std::string(512, '{') + std::string(512, '}');
  EXPECT_FALSE(nests_deeper_than(at_limit, 512));
  EXPECT_TRUE(nests_deeper_than(at_limit, 511));
  // Closing brackets that never opened do not lower the count below zero.
  EXPECT_EQ(nesting_depth("]]]][[", 10), 2u);
}

}  // namespace
}  // namespace zv::json
