// The built Zenvora.exe as a user or Explorer starts it, under Wine: the
// ordinary start, which ends for want of a web view engine, and the two
// context-menu modes, read back from the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/utf.h"
#include "child_process.h"
#include "platform/files.h"
#include "registry_fixture.h"
#include "test_support.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 60s;

// As Windows writes the path, which is how the program reports its own.
std::string zenvora_exe() {
  std::string path = ZV_ZENVORA_EXE;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::wstring wide(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// What is left below kAssociations once the verb keys are gone.
RegistryTree keys_above_the_verbs() {
  RegistryTree tree;
  for (const auto& [path, values] : expected_menu_tree(zenvora_exe())) {
    std::string extension = path.substr(0, path.find('\\'));
    tree[extension];
    tree[extension + "\\shell"];
  }
  return tree;
}

TEST(ZenvoraExeWin, AnOrdinaryStartEndsWithTheWebViewErrorOnStandardError) {
  ScratchDir dir;
  std::string output = dir.file("stderr.txt");
  auto code = run_child(zenvora_exe(), {}, kLimit, dir.text(), output);
  ASSERT_TRUE(code) << "Zenvora.exe did not end";
  EXPECT_NE(*code, 0u);
  auto text = platform::read_file(output);
  ASSERT_TRUE(text);
  // The C run time writes the line end as CR LF.
  std::erase(*text, '\r');
  EXPECT_EQ(*text, "cannot create the web view: no WebView2 runtime is available to this build\n");
}

class ZenvoraExeRegistryWin : public testing::Test {
 protected:
  RegistrySandbox sandbox_;
};

TEST_F(ZenvoraExeRegistryWin, RegisterWritesTheMenuTreeAgainAndUnregisterRemovesTheVerbs) {
  const RegistryTree expected = expected_menu_tree(zenvora_exe());
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(run_child(zenvora_exe(), {"--register-shell"}, kLimit), 0u) << "round " << round;
    EXPECT_EQ(read_tree(kAssociations), expected) << "round " << round;
  }
  EXPECT_EQ(run_child(zenvora_exe(), {"--unregister-shell"}, kLimit), 0u);
  EXPECT_EQ(read_tree(kAssociations), keys_above_the_verbs());
  // Nothing left to remove: still 0.
  EXPECT_EQ(run_child(zenvora_exe(), {"--unregister-shell"}, kLimit), 0u);
}

// Windows refuses a lasting key below a volatile one.
TEST_F(ZenvoraExeRegistryWin, RegisterEndsWithOneWhenAKeyCannotBeWritten) {
  const std::wstring png_shell = wide(std::string(kAssociations) + "\\.png\\shell");
  HKEY volatile_key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, png_shell.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &volatile_key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatile_key);
  EXPECT_EQ(run_child(zenvora_exe(), {"--register-shell"}, kLimit), 1u);
  EXPECT_FALSE(read_tree(kAssociations).contains(".png\\shell\\Zenvora"));
}

}  // namespace
}  // namespace zv::test
