/*
 * Reads CLOCK_REALTIME and expresses it in FILETIME units.
 */
#include <time.h>

#include "platform/time.h"

namespace zv::platform {

std::int64_t system_time_filetime() {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr std::int64_t kEpochDifference = 11644473600LL;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Example: tv_sec 0 and tv_nsec 250 give 11644473600 * 10000000 + 2 = 116444736000000002; any
  // remainder below 100 ns is dropped.
  return (static_cast<std::int64_t>(now.tv_sec) + kEpochDifference) * 10000000LL +
         now.tv_nsec / 100;
}

}  // namespace zv::platform
