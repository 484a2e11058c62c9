// How a windows probe that ran as the first start ends: what the probes exit
// with and the tests that start them expect.
#pragma once

namespace zv::test::probe {

inline constexpr int kDone = 10;      // it got what it waited for
inline constexpr int kTimedOut = 11;  // its time limit ran out first
inline constexpr int kNoWait = 12;    // it was told to wait for nothing

}  // namespace zv::test::probe
