// The random state of a sign-in attempt: 32 lower-case hexadecimal digits,
// two SipHash-1-3 digests of the empty message. The key belongs to the
// calling thread: it is filled from 16 random bytes on the thread's first
// use, and its k0 goes up by one for every value drawn from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "services/siphash.h"

namespace zv::services {

using SignInSeed = std::array<std::uint8_t, 16>;

// k0 from the first eight bytes, k1 from the last eight, little-endian.
SipKey sip_key_from_seed(std::span<const std::uint8_t, 16> seed);

// `value` as 16 lower-case hexadecimal digits with leading zeros.
std::string hex16(std::uint64_t value);

// Two values drawn from `key`, the first first; k0 ends two higher.
std::string draw_sign_in_state(SipKey& key);

// The next state from this thread's key; `seed` supplies the random bytes
// when the thread has no key yet and is not called otherwise.
std::string next_sign_in_state(const std::function<SignInSeed()>& seed);

// The next state from this thread's key, seeded from the system's random
// source. A failing random source stops the program: no state would be safe.
std::string new_sign_in_state();

}  // namespace zv::services
