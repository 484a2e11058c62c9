// The whole update road on windows: curl.exe (the stub) delivers a program
// signed under a trusted test root, the checks pass and the installer starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "services/installer_update.h"
#include "test_support.h"
#include "trusted_test_root_win.h"

namespace zv::services {
namespace {

using test::ScopedEnv;

TEST(InstallerUpdate, SignedDownloadIsAcceptedAndStarted) {
  test::TrustedTestRoot root;
  ASSERT_TRUE(root.installed());
  test::ScratchDir dir;
  ScopedEnv tmp("TMP", dir.text());
  ScopedEnv temp("TEMP", dir.text());
  ScopedEnv log("ZV_STUB_LOG", dir.file("curl.log"));

  test::InstalledStub curl(test::own_folder(), "curl.exe");
  {
    ScopedEnv copy("ZV_STUB_WRITE_COPY", test::signing_fixture("signed.exe"));
    auto path = download_installer("https://zenvora.example/");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, dir.file("Zenvora-Kurulum.exe"));

    ScopedEnv installer_log("ZV_STUB_LOG", dir.file("installer.log"));
    ASSERT_TRUE(start_installer(*path));
    auto call = test::wait_for_stub_call(dir.file("installer.log"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command_line, "\"" + *path + "\"");
    EXPECT_EQ(call->argv, std::vector<std::string>{*path});
  }

  // One changed byte breaks the signature: refused, nothing started, the
  // file left for the next update.
  ScopedEnv copy("ZV_STUB_WRITE_COPY", test::signing_fixture("tampered.exe"));
  auto refused = download_installer("https://zenvora.example/");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(kInstallerSignatureRefused)) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(")")) << "the verifier's text follows";
  EXPECT_TRUE(platform::is_regular_file(dir.file("Zenvora-Kurulum.exe")));
}

}  // namespace
}  // namespace zv::services
