// Hexadecimal digits and percent-decoding, as URLs, form bodies and the
// registry stand-in's names write bytes.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// The value of a hexadecimal digit (either case), or -1 for anything else.
constexpr int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Every "%" followed by two hexadecimal digits becomes the byte they write;
// everything else, a "%" without two digits included, stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace zv
