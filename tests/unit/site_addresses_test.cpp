// The addresses built from the site address: nothing is parsed or merged.
#include <gtest/gtest.h>

#include "services/installer_update.h"
#include "services/sign_in.h"

namespace zv::services {
namespace {

TEST(SiteAddresses, InstallerAddressIsAppendedWithoutSeparator) {
  EXPECT_EQ(installer_address("https://zenvora.example/"),
            "https://zenvora.example/indir/Zenvora-Kurulum.exe");
  EXPECT_EQ(installer_address("http://localhost:8099/app"),
            "http://localhost:8099/appindir/Zenvora-Kurulum.exe");
}

TEST(SiteAddresses, SignInPageAlwaysGetsItsOwnQuestionMark) {
  const std::string state = "00000000000000010123456789abcdef";
  EXPECT_EQ(sign_in_page_address("https://zenvora.example/", 5, state),
            "https://zenvora.example/?zv-desktop-login=5&state=" + state);
  EXPECT_EQ(sign_in_page_address("http://localhost:8099/?lang=tr", 65535, state),
            "http://localhost:8099/?lang=tr?zv-desktop-login=65535&state=" + state);
}

}  // namespace
}  // namespace zv::services
