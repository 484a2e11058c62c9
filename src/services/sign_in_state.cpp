/*
 * Produces each attempt's state from a SipKey held per thread. The key is seeded once from 16
 * bytes, and each draw hashes the empty message twice, raising k0 after each hash so that no two
 * hashes on a thread share a key. new_sign_in_state takes its seed from the system random source;
 * next_sign_in_state takes the seed as a function, so tests can give fixed bytes.
 */
#include "services/sign_in_state.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/random.h"

namespace zv::services {

SipKey sip_key_from_seed(std::span<const std::uint8_t, 16> seed) {
  auto read_le = [&](std::size_t from) {
    std::uint64_t value = 0;
    // Reads bytes from+7 down to from, so the byte at from lands lowest: bytes 01 02 … 08 give
    // 0x0807060504030201.
    for (std::size_t i = 8; i > 0; --i) value = (value << 8) | seed[from + i - 1];
    return value;
  };
  return SipKey{read_le(0), read_le(8)};
}

std::string hex16(std::uint64_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = 16; i > 0; --i, value >>= 4) out[i - 1] = kDigits[value & 0xF];
  return out;
}

std::string draw_sign_in_state(SipKey& key) {
  std::string state;
  for (int i = 0; i < 2; ++i) {
    state += hex16(siphash_1_3(key, {}));
    ++key.k0;
  }
  return state;
}

std::string next_sign_in_state(const std::function<SignInSeed()>& seed) {
  // Each thread seeds its own key on first use and never reseeds it.
  thread_local std::optional<SipKey> key;
  if (!key) {
    SignInSeed bytes = seed();
    key = sip_key_from_seed(bytes);
  }
  return draw_sign_in_state(*key);
}

std::string new_sign_in_state() {
  return next_sign_in_state([] {
    SignInSeed seed;
    auto filled = platform::random_bytes(std::as_writable_bytes(std::span(seed)));
    if (!filled) {
      std::fprintf(stderr, "random source failed: %s\n", filled.error().c_str());
      std::abort();
    }
    return seed;
  });
}

}  // namespace zv::services
