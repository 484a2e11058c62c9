#include "services/sign_in_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace zv::services {
namespace {

constexpr SignInSeed kSeed = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                              0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

TEST(SignInState, KeyHalvesAreLittleEndian) {
  SipKey key = sip_key_from_seed(kSeed);
  EXPECT_EQ(key.k0, 0x0706050403020100ULL);
  EXPECT_EQ(key.k1, 0x0f0e0d0c0b0a0908ULL);
}

TEST(SignInState, HexIsLowerCaseAndZeroPadded) {
  EXPECT_EQ(hex16(0), "0000000000000000");
  EXPECT_EQ(hex16(0x1), "0000000000000001");
  EXPECT_EQ(hex16(0xABCDEF), "0000000000abcdef");
  EXPECT_EQ(hex16(0xFFFFFFFFFFFFFFFFULL), "ffffffffffffffff");
}

TEST(SignInState, TwoDigestsWithK0GoingUp) {
  SipKey key = sip_key_from_seed(kSeed);
  std::string state = draw_sign_in_state(key);
  // SipHash-1-3 of the empty message under 00..0f is abac0158050fc4dc.
  EXPECT_EQ(state, "abac0158050fc4dc" +
                       hex16(siphash_1_3({0x0706050403020101ULL, 0x0f0e0d0c0b0a0908ULL}, "")));
  EXPECT_EQ(key.k0, 0x0706050403020102ULL);
  EXPECT_EQ(key.k1, 0x0f0e0d0c0b0a0908ULL);
  EXPECT_NE(draw_sign_in_state(key), state);
}

TEST(SignInState, K0WrapsAround) {
  SipKey key{0xFFFFFFFFFFFFFFFFULL, 7};
  std::string state = draw_sign_in_state(key);
  EXPECT_EQ(state,
            hex16(siphash_1_3({0xFFFFFFFFFFFFFFFFULL, 7}, "")) + hex16(siphash_1_3({0, 7}, "")));
  EXPECT_EQ(key.k0, 1u);
}

// Each thread seeds its own key once and goes on from where it stopped.
TEST(SignInState, EachThreadSeedsItsKeyOnce) {
  auto run = [](std::vector<std::string>& states, int& seeded) {
    std::thread([&] {
      for (int i = 0; i < 3; ++i) {
        states.push_back(next_sign_in_state([&] {
          ++seeded;
          return kSeed;
        }));
      }
    }).join();
  };
  std::vector<std::string> first, second;
  int first_seeded = 0, second_seeded = 0;
  run(first, first_seeded);
  run(second, second_seeded);

  EXPECT_EQ(first_seeded, 1);
  EXPECT_EQ(second_seeded, 1);
  SipKey key = sip_key_from_seed(kSeed);
  for (const std::string& state : first) EXPECT_EQ(state, draw_sign_in_state(key));
  EXPECT_EQ(second, first);
  for (const std::string& state : first) {
    ASSERT_EQ(state.size(), 32u);
    EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
  }
}

TEST(SignInState, FromTheSystemRandomSource) {
  std::string a, b;
  std::thread([&] {
    a = new_sign_in_state();
    b = new_sign_in_state();
  }).join();
  for (const std::string& state : {a, b}) {
    ASSERT_EQ(state.size(), 32u);
    EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
  }
  EXPECT_NE(a, b);
  EXPECT_NE(a.substr(0, 16), a.substr(16));
}

}  // namespace
}  // namespace zv::services
