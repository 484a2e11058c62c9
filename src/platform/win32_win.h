// Small helpers for the Win32 calls, windows only, in one place: UTF-8 texts
// to and from UTF-16 strings (unpaired surrogates become U+FFFD on the way
// back), the owner of a kernel handle, and COM references (WRL's ComPtr).
#pragma once

#include <windows.h>
// After windows.h.
#include <wrl/client.h>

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

// A system name and its native form (see platform/process.h), unpaired
// surrogates kept both ways.
inline std::string native_narrow(std::wstring_view text) {
  return utf16_to_wtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

inline std::wstring native_wide(std::string_view native) {
  std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

// Owns a kernel handle; null and INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h = nullptr) : h_(h) {}
  ~UniqueHandle() {
    if (valid()) CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now; false (with the system's error) when CloseHandle fails.
  bool close() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

using Microsoft::WRL::ComPtr;

}  // namespace zv::platform
