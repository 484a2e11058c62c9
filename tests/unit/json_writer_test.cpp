#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/utf.h"

namespace zv {
namespace {

// A random valid UTF-8 text, weighted towards the characters whose escaping
// matters: controls, DEL, quote, backslash, solidus, then any code point.
std::string random_text(std::mt19937& rng) {
  static constexpr char32_t kSpecial[] = {'"', '\\', '/', 0x7F, ' ', 'a', 0x80, 0xFFFD};
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> pick(0, 9);
  std::uniform_int_distribution<char32_t> control(0, 0x1F);
  std::uniform_int_distribution<char32_t> ascii(0x20, 0x7F);
  std::uniform_int_distribution<char32_t> special(0, std::size(kSpecial) - 1);
  std::uniform_int_distribution<char32_t> any(0x80, 0x10FFFF);
  std::string out;
  for (int n = length(rng); n > 0; --n) {
    char32_t c;
    switch (pick(rng)) {
      case 0:
      case 1:
        c = control(rng);
        break;
      case 2:
      case 3:
        c = kSpecial[special(rng)];
        break;
      case 4:
      case 5:
      case 6:
        c = ascii(rng);
        break;
      default:
        do c = any(rng);
        while (c >= 0xD800 && c <= 0xDFFF);
    }
    append_code_point(out, c);
  }
  return out;
}

TEST(JsonWriter, StringsMatchNlohmannDumpByteForByte) {
  // Every single character that is escaped or sits at an escaping boundary.
  for (char32_t c = 0; c <= 0x80; ++c) {
    std::string text;
    append_code_point(text, c);
    EXPECT_EQ(json::quote(text), nlohmann::json(text).dump())
        << "U+" << std::hex << static_cast<unsigned>(c);
  }
  std::mt19937 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_text(rng);
    ASSERT_EQ(json::quote(text), nlohmann::json(text).dump()) << "case " << i;
  }
}

TEST(JsonWriter, EscapesAsDocumented) {
  EXPECT_EQ(json::quote("C:\\x\\a.pdf"), R"("C:\\x\\a.pdf")");
  EXPECT_EQ(json::quote(std::string("\x00\x01\x1f\b\t\n\f\r", 8)),
            R"("\u0000\u0001\u001f\b\t\n\f\r")");
  EXPECT_EQ(json::quote("a/b\x7F\"\xC3\xBC"), "\"a/b\x7F\\\"\xC3\xBC\"");
  EXPECT_EQ(json::quote(""), "\"\"");
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // One U+FFFD for each maximal ill-formed subpart, the rest as for any text.
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"\x80", R},                          // lone continuation byte
      {"a\xBFz", "a" + R + "z"},            //
      {"\x80\x80", R + R},                  // each one alone
      {"\xC0\xAF", R + R},                  // overlong lead, never valid
      {"\xC1\xBF", R + R},                  //
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xF0\x80\x80\xAF", R + R + R + R},  // overlong four-byte form
      {"\xED\xA0\x80", R + R + R},          // surrogate U+D800
      {"\xED\xBF\xBF", R + R + R},          // surrogate U+DFFF
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF5\x80", R + R},                  // lead bytes that never occur
      {"\xF8\xFE\xFF", R + R + R},          //
      {"\xC3", R},                          // cut at the end: one per cut
      {"\xE2\x82", R},                      //
      {"\xF0\x9F\x98", R},                  //
      {"\xE2\x82"
       "a",
       R + "a"},                                 // cut by an ASCII byte
      {"\xF0\x9F\x98\xC3\xBC", R + "\xC3\xBC"},  // cut by another character
      {"/home/a/\xC7"
       "al\xFD\xFEma-\xE9/r.pdf",  // a Latin-1 file name
       "/home/a/" + R + "al" + R + R + "ma-" + R + "/r.pdf"},
      {"\xFF\"\\\n\x01", R + "\\\"\\\\\\n\\u0001"},  // escapes still apply
      // Valid text stays byte for byte, a real U+FFFD included.
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD\x7F",
       "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD\x7F"},
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // U+D7FF, U+E000
  };
  for (const auto& [bytes, written] : cases) {
    EXPECT_EQ(json::quote(bytes), "\"" + written + "\"") << testing::PrintToString(bytes);
    EXPECT_TRUE(nlohmann::json::accept(json::quote(bytes))) << testing::PrintToString(bytes);
  }
}

TEST(JsonWriter, UnsignedNumbersArePlainDigits) {
  const std::uint64_t values[] = {0,
                                  1,
                                  9,
                                  10,
                                  1234567890,
                                  133593984000000000ULL,
                                  std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t v : values) {
    std::string out;
    json::append_uint(out, v);
    EXPECT_EQ(out, nlohmann::json(v).dump());
    EXPECT_EQ(out, std::to_string(v));
  }
}

TEST(JsonWriter, ObjectPiecesCompose) {
  std::string out = "{";
  json::append_key(out, "path");
  json::append_string(out, "C:\\a");
  out += ',';
  json::append_key(out, "exists");
  json::append_bool(out, false);
  out += ',';
  json::append_key(out, "x");
  json::append_null(out);
  out += '}';
  EXPECT_EQ(out, R"({"path":"C:\\a","exists":false,"x":null})");
  EXPECT_EQ(nlohmann::json::parse(out)["path"], "C:\\a");
}

}  // namespace
}  // namespace zv
