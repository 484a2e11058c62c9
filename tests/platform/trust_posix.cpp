// The host has no code-signature verifier: every file is refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/trust.h"

namespace zv::platform {
namespace {

TEST(VerifyCodeSignature, HostRefusesEveryFile) {
  auto held = hold_file("/proc/self/exe");
  ASSERT_TRUE(held) << held.error();
  auto result = verify_code_signature(*held);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kNoSignatureVerifier);
}

}  // namespace
}  // namespace zv::platform
