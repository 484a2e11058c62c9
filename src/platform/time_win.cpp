/*
 * Reads the precise system time as a FILETIME and joins its two 32-bit halves, high word shifted
 * up 32 bits, into one signed 64-bit count.
 */
#include <windows.h>

#include "platform/time.h"

namespace zv::platform {

std::int64_t system_time_filetime() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                   now.dwLowDateTime);
}

}  // namespace zv::platform
