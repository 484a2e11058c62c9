// The system's error text for an error code of this system: its message in
// the language the system picks for the user, trailing white space removed,
// then " (os error N)" (see base/error_text.h).
#pragma once

#include <string>

namespace zv::platform {

// The text for `code`: a Win32 error code on windows, an errno value on the
// host.
std::string os_error_text(unsigned long code);

// The system's bare message for `code` (an HRESULT too, on windows), or the
// empty text when the system has none.
std::string system_message(unsigned long code);

// The text for the calling thread's last error: GetLastError() on windows,
// errno on the host. Call it right after the failing call.
std::string last_os_error_text();

// The text for an errno value of the C run time, on both targets.
std::string errno_text(int code);

}  // namespace zv::platform
