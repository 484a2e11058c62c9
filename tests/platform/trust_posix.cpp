// The host has no code-signature verifier: every file is refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/trust.h"

namespace zv::platform {
namespace {

TEST(VerifyCodeSignature, HostRefusesEveryFile) {
  for (const std::string path : {"/proc/self/exe", "/nonexistent/Zenvora-Kurulum.exe", ""}) {
    SCOPED_TRACE(path);
    auto result = verify_code_signature(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNoSignatureVerifier);
  }
}

}  // namespace
}  // namespace zv::platform
