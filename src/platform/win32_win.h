// UTF-8 texts to and from the UTF-16 strings of the Win32 calls; windows
// only. Unpaired surrogates become U+FFFD on the way back.
#pragma once

#include <string>
#include <string_view>

#include "base/utf.h"

namespace zv::platform {

inline std::wstring wide(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view text) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

inline std::string narrow(const wchar_t* text, size_t length) {
  return narrow(std::wstring_view(text, length));
}

}  // namespace zv::platform
