/*
 * Decodes %XX escapes with hex digits; anything else, including a bad escape, is copied byte for
 * byte.
 */
#include "base/hex.h"

namespace zv {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high = -1, low = -1;
    // Both digits must lie inside the text: a "%4" at the end is copied as it stands, and "%zz"
    // copies the '%' and goes on from the 'z'.
    if (text[i] == '%' && i + 2 < text.size()) {
      high = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
      low = hex_digit_value(static_cast<unsigned char>(text[i + 2]));
    }
    if (high >= 0 && low >= 0) {
      // "%2F" gives 2·16+15 = 47, and the two digits are skipped.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace zv
