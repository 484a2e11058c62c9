#!/usr/bin/env python3
# A second, independent SipHash-c-d, written from the algorithm's description,
# that worked out the tables of siphash_test.cpp.
# Usage: siphash_reference.py C D   (prints the 64 digests for key 00..0f and
# the messages of length 0 to 63, bytes 00 01 02 ...)
M = (1 << 64) - 1
def rotl(x, b): return ((x << b) | (x >> (64 - b))) & M
def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & M; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & M; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & M; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & M; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]
def siphash(c, d, k0, k1, m):
    v = [k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d, k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573]
    b = len(m)
    padded = m + bytes((8 - (b + 1) % 8) % 8) + bytes([b & 0xff])
    assert len(padded) % 8 == 0
    for i in range(0, len(padded), 8):
        mi = int.from_bytes(padded[i:i+8], 'little')
        v[3] ^= mi
        for _ in range(c): v = sipround(v)
        v[0] ^= mi
    v[2] ^= 0xff
    for _ in range(d): v = sipround(v)
    return v[0] ^ v[1] ^ v[2] ^ v[3]
key = bytes(range(16))
k0 = int.from_bytes(key[:8], 'little'); k1 = int.from_bytes(key[8:], 'little')
import sys
c, d = int(sys.argv[1]), int(sys.argv[2])
for n in range(64):
    print("0x%016xULL," % siphash(c, d, k0, k1, bytes(range(n))))
