// Clocks: the system time in the FILETIME unit that records store, and a
// monotonic clock for time-outs. Both callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace zv::platform {

// 100-nanosecond intervals since 1601-01-01 00:00 UTC, as precise as the
// system offers (GetSystemTimePreciseAsFileTime; CLOCK_REALTIME on the host).
std::int64_t system_time_filetime();

// Never goes backwards; unrelated to the calendar.
using MonotonicClock = std::chrono::steady_clock;
inline MonotonicClock::time_point monotonic_now() { return MonotonicClock::now(); }

}  // namespace zv::platform
