/*
 * Error texts on windows. system_message has FormatMessageW allocate a UTF-16 message and converts
 * it to UTF-8. os_error_text falls back to a fixed text when there is none, then formats it with
 * the code. errno_text uses the C run time's strerror.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"

namespace zv::platform {

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // Language 0: the system's choice for the user.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) {
    message = utf16_to_utf8(std::u16string_view(reinterpret_cast<char16_t*>(buffer), length));
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER had the system allocate this buffer, so LocalFree releases it,
  // even when the length came back zero.
  if (buffer != nullptr) LocalFree(buffer);
  return message;
}

std::string os_error_text(unsigned long code) {
  std::string message = system_message(code);
  if (message.empty()) message = "Unknown error";
  return format_os_error(message, static_cast<long long>(code));
}

std::string last_os_error_text() { return os_error_text(GetLastError()); }

std::string errno_text(int code) { return format_os_error(std::strerror(code), code); }

}  // namespace zv::platform
