// SipHash with a chosen number of compression rounds per message block (c)
// and finalisation rounds (d), a 128-bit key and a 64-bit result.
// SipHash-2-4 is the common keyed hash; the sign-in state uses SipHash-1-3.
#pragma once

#include <cstdint>
#include <string_view>

namespace zv::services {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The digest of `message` under `key` with c compression and d finalisation
// rounds. The key halves are the little-endian readings of the key's first
// and last eight bytes.
std::uint64_t siphash(int c, int d, SipKey key, std::string_view message);

inline std::uint64_t siphash_1_3(SipKey key, std::string_view message) {
  return siphash(1, 3, key, message);
}

inline std::uint64_t siphash_2_4(SipKey key, std::string_view message) {
  return siphash(2, 4, key, message);
}

}  // namespace zv::services
