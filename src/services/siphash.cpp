/*
 * Computes SipHash with c and d chosen by the caller. The key is mixed into four state words, each
 * whole 8-byte block is compressed, then the padded last block, and d finalisation rounds follow.
 */
#include "services/siphash.h"

#include <bit>
#include <cstddef>

namespace zv::services {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(int c, std::uint64_t block) {
    v3 ^= block;
    for (int i = 0; i < c; ++i) round();
    v0 ^= block;
  }
};

// Reads up to eight bytes little-endian. Fewer bytes leave the high bytes zero, which is where
// siphash puts the length byte.
std::uint64_t read_le(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i - 1]);
  }
  return value;
}

}  // namespace

std::uint64_t siphash(int c, int d, SipKey key, std::string_view message) {
  State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
          key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  // Counts the bytes in complete blocks: a 13-byte message gives 8, leaving 5 for the last block,
  // and an empty message gives 0, so the loop does not run.
  std::size_t whole = message.size() - message.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(c, read_le(message.substr(i, 8)));
  // The last block: the remaining bytes, then the message length's low byte on top.
  std::uint64_t last =
      read_le(message.substr(whole)) | (static_cast<std::uint64_t>(message.size() & 0xFF) << 56);
  // Always compressed, even for an empty message or one whose length is a multiple of eight.
  s.compress(c, last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zv::services
