#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/random.h"
#include "platform/time.h"

namespace zv::platform {
namespace {

TEST(Time, SystemTimeIsFiletimeOfNow) {
  using namespace std::chrono;
  // 1601-01-01 to 1970-01-01 in 100 ns units.
  constexpr std::int64_t kUnixEpoch = 116444736000000000LL;
  const std::int64_t before =
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10 + kUnixEpoch;
  const std::int64_t now = system_time_filetime();
  const std::int64_t after =
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10 + kUnixEpoch;
  // Generous slack: the two clocks may round differently.
  EXPECT_GE(now, before - 20'000'000);
  EXPECT_LE(now, after + 20'000'000);
  EXPECT_GT(now, 133000000000000000LL) << "after 2022";
}

TEST(Time, MonotonicClockNeverGoesBack) {
  auto last = monotonic_now();
  for (int i = 0; i < 1000; ++i) {
    auto now = monotonic_now();
    ASSERT_GE(now, last);
    last = now;
  }
}

TEST(Random, FillsEveryByteDifferentlyEachTime) {
  std::vector<std::byte> a(1 << 16), b(1 << 16);
  ASSERT_TRUE(random_bytes(a).has_value());
  ASSERT_TRUE(random_bytes(b).has_value());
  EXPECT_NE(a, b);
  // Every byte value shows up in 64 KiB of random data.
  std::array<int, 256> seen{};
  for (std::byte x : a) ++seen[static_cast<unsigned>(x)];
  for (int count : seen) EXPECT_GT(count, 0);
  // The tail is written too, not only the start.
  std::vector<std::byte> tail(1 << 16, std::byte{0});
  ASSERT_TRUE(random_bytes(tail).has_value());
  int zeros = 0;
  for (size_t i = tail.size() - 64; i < tail.size(); ++i) zeros += tail[i] == std::byte{0};
  EXPECT_LT(zeros, 16);
  EXPECT_TRUE(random_bytes(std::span<std::byte>()).has_value());
}

}  // namespace
}  // namespace zv::platform
