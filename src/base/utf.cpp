/*
 * Converts between UTF-8, UTF-16, UTF-32 and WTF-8 through three helpers: decode_one reads one
 * code point from UTF-8, and append_utf8 and append_utf16 write one. decode_one replaces each
 * maximal ill-formed subpart with U+FFFD, and is_valid_utf8 and utf8_lossy reuse it, so validation
 * and replacement agree. The WTF-8 pair goes around the surrogate checks: utf16_to_wtf8 lets
 * append_utf8 encode lone surrogates, and wtf8_to_utf16 recognises those three-byte forms before
 * decode_one would reject them.
 */
#include "base/utf.h"

#include <cstdint>

namespace zv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the length from the value alone and does no range check; for example U+00E9 becomes C3 A9.
// Surrogate values come out as three-byte ED sequences, which utf16_to_wtf8 relies on.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // For example U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one code point at `pos`, advancing it past the sequence, or past the
// maximal ill-formed subpart (at least one byte) and returning U+FFFD.
char32_t decode_one(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need;
  char32_t c;
  // Only the second byte gets a narrowed range: after E0 it must be A0 or more to rule out
  // overlong forms, after F0 it must be 90 or more, and after F4 at most 8F to stay at or below
  // U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, stray continuation bytes and F5 to FF are each replaced one byte at a time.
    ++pos;
    return kReplacement;
  }
  ++pos;
  for (int i = 0; i < need; ++i) {
    if (pos >= s.size()) return kReplacement;
    uint8_t b = byte(pos);
    uint8_t min = i == 0 ? lo : 0x80;
    uint8_t max = i == 0 ? hi : 0xBF;
    // A bad byte is not consumed, so it starts the next decode: E2 82 41 gives one U+FFFD for E2
    // 82, then A.
    if (b < min || b > max) return kReplacement;
    c = (c << 6) | (b & 0x3F);
    ++pos;
  }
  return c;
}

template <typename Sink>
void each_utf16_code_point(std::u16string_view s, Sink sink) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      sink(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      sink(kReplacement);
    } else {
      sink(u);
    }
  }
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  each_utf16_code_point(text, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) append_utf16(out, decode_one(text, pos));
  return out;
}

std::u32string utf8_to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(decode_one(text, pos));
  return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

void append_code_point(std::string& out, char32_t c) { append_utf8(out, c); }

char32_t next_code_point(std::string_view text, size_t& pos) { return decode_one(text, pos); }

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied as it stands; the decode loop runs only when something must be replaced.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t pos = 0; pos < bytes.size();) append_utf8(out, decode_one(bytes, pos));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    size_t start = pos;
    char32_t c = decode_one(bytes, pos);
    // A genuine U+FFFD in the input is three bytes long; a replacement is not.
    if (c == kReplacement && pos - start != 3) return false;
    // F0 90 80 followed by a bad byte also consumes three bytes, so the first byte must be EF as
    // well.
    if (c == kReplacement && static_cast<uint8_t>(bytes[start]) != 0xEF) return false;
  }
  return true;
}

bool is_valid_utf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string utf16_to_wtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      append_utf8(out, u);  // an unpaired surrogate too
    }
  }
  return out;
}

std::u16string wtf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  for (size_t pos = 0; pos < text.size();) {
    // ED A0..BF 80..BF: a surrogate, which UTF-8 leaves out and WTF-8 keeps.
    if (byte(pos) == 0xED && pos + 2 < text.size() && byte(pos + 1) >= 0xA0 &&
        byte(pos + 1) <= 0xBF && (byte(pos + 2) & 0xC0) == 0x80) {
      // ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = 0xD800; a lead and a trail written separately
      // land as two adjacent units and form a pair again.
      out.push_back(
          static_cast<char16_t>(0xD000 | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F)));
      pos += 3;
    } else {
      // Other bytes decode normally, so valid UTF-8 passes through and other invalid bytes become
      // U+FFFD.
      append_utf16(out, decode_one(text, pos));
    }
  }
  return out;
}

}  // namespace zv
