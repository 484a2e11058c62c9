#include <cerrno>
#include <cstring>

#include "base/error_text.h"
#include "platform/errors.h"

namespace zv::platform {

std::string errno_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, in buffer or static storage.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return format_os_error(message, code);
}

std::string system_message(unsigned long code) {
  char buffer[256];
  return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

std::string os_error_text(unsigned long code) { return errno_text(static_cast<int>(code)); }

std::string last_os_error_text() { return errno_text(errno); }

}  // namespace zv::platform
