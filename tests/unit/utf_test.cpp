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

// Names that Windows allows hold unpaired surrogates; WTF-8 carries them
// through a byte string and back unchanged.
TEST(Utf, Wtf8KeepsUnpairedSurrogates) {
  struct Case {
    std::u16string utf16;
    std::string wtf8;
  };
  const Case cases[] = {
      {u"C:\\k\u00F6k", "C:\\k\xC3\xB6k"},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {{u'x', 0xD800, u'y'}, "x\xED\xA0\x80y"},
      {{0xDBFF}, "\xED\xAF\xBF"},
      {{0xDC00, u'\\'}, "\xED\xB0\x80\\"},
      {{0xDFFF, 0xD800}, "\xED\xBF\xBF\xED\xA0\x80"},  // reversed: two lone halves
      {{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wtf8);
    EXPECT_EQ(utf16_to_wtf8(c.utf16), c.wtf8);
    EXPECT_EQ(wtf8_to_utf16(c.wtf8), c.utf16);
  }
  // Bytes that are neither UTF-8 nor a surrogate's form are replaced as
  // UTF-8 replaces them; a cut surrogate form is no surrogate.
  const std::pair<std::string, std::u16string> invalid[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0", u"\uFFFD\uFFFD"},
      {"\xED\xA0x", u"\uFFFD\uFFFDx"},
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& [bytes, utf16] : invalid) EXPECT_EQ(wtf8_to_utf16(bytes), utf16) << bytes;
}

}  // namespace
}  // namespace zv
