// UTF-8 and UTF-16 conversions. Nothing here fails: every unpaired surrogate
// and every invalid UTF-8 sequence becomes U+FFFD, the replacement character.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// UTF-16 (as Windows hands it out) to UTF-8.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16. Invalid sequences are replaced as the WHATWG decoder does:
// one U+FFFD for each maximal ill-formed subpart.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 to code points, invalid sequences replaced as utf8_to_utf16 does.
std::u32string utf8_to_utf32(std::string_view text);

// Code points (none of them surrogates) to UTF-8.
std::string utf32_to_utf8(std::u32string_view text);

// The code point that starts at `pos`, which moves past it; for an invalid
// sequence U+FFFD, `pos` moving past its maximal ill-formed subpart.
char32_t next_code_point(std::string_view text, size_t& pos);

// Appends one code point (not a surrogate) as UTF-8.
void append_code_point(std::string& out, char32_t c);

// The bytes read as UTF-8, with invalid sequences replaced.
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Whether the UTF-16 text has no unpaired surrogate.
bool is_valid_utf16(std::u16string_view text);

// UTF-16 that may hold unpaired surrogates (as Windows names files) to WTF-8,
// which writes each unpaired surrogate as the three bytes UTF-8 would give
// its code point, and back; nothing is lost either way. Valid UTF-8 is valid
// WTF-8 of the same text. Other invalid bytes become U+FFFD on the way back.
std::string utf16_to_wtf8(std::u16string_view text);
std::u16string wtf8_to_utf16(std::string_view text);

}  // namespace zv
