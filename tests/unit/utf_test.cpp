#include "base/utf.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

struct Utf8Case {
  std::string bytes;
  std::u16string utf16;
  bool valid;
};

TEST(Utf, Utf8ToUtf16ReplacesEachIllFormedSubpart) {
  const Utf8Case cases[] = {
      {"abc", u"abc", true},
      {"\xC3\xBC", u"\u00FC", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xEF\xBF\xBD", u"\uFFFD", true},  // a real U+FFFD is valid
      {"\x80", u"\uFFFD", false},
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                          // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},                // encoded surrogate
      {"\xE2\x82", u"\uFFFD", false},                                // truncated
      {"a\xF4\x90\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFDz", false},  // above U+10FFFF
      {"\xE2\x82x", u"\uFFFDx", false},
      {"\xFF", u"\uFFFD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.bytes), c.utf16) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), utf16_to_utf8(c.utf16)) << c.bytes;
  }
}

TEST(Utf, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"a\U0001F600b"),
            "a\xF0\x9F\x98\x80"
            "b");
  const char16_t lone_high[] = {u'x', 0xD83D, u'y', 0};
  const char16_t lone_low[] = {0xDE00, 0};
  const char16_t reversed[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(utf16_to_utf8(lone_high), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid_utf16(lone_high));
  EXPECT_FALSE(is_valid_utf16(reversed));
  EXPECT_TRUE(is_valid_utf16(u"a\U0001F600b"));
}

}  // namespace
}  // namespace zv
