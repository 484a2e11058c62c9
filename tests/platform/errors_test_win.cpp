/*
 * Checks that a Windows error text is the system's own message for the code, with trailing
 * whitespace trimmed, followed by " (os error N)", and that the last error is taken from the
 * failing call.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "base/utf.h"
#include "platform/errors.h"

namespace zv::platform {
namespace {

// Builds the expected text independently: FormatMessageW in the default language, trailing spaces
// and line breaks dropped, then converted from UTF-16 to UTF-8.
std::string system_message(DWORD code) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, 512, nullptr);
  while (n > 0 && iswspace(buffer[n - 1])) --n;
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<char16_t*>(buffer), n));
}

TEST(ErrorsWin, SystemMessageTrimmedThenCode) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND}) {
    const std::string message = system_message(code);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(os_error_text(code), message + " (os error " + std::to_string(code) + ")");
  }
  EXPECT_EQ(os_error_text(ERROR_FILE_NOT_FOUND).find('\n'), std::string::npos);
}

TEST(ErrorsWin, LastErrorIsReadRightAway) {
  // The open fails because the folder is missing; last_os_error_text is called straight after, so
  // it must report this call's ERROR_PATH_NOT_FOUND.
  HANDLE h =
      CreateFileW(L"Z:\\zv-no-such-folder\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(last_os_error_text(), os_error_text(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace zv::platform
