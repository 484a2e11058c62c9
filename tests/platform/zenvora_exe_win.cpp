// The built Zenvora.exe as a user or Explorer starts it, under Wine: the
// ordinary start, which shows the missing-runtime dialog and ends for want of
// a web view engine once it is closed, and the two context-menu modes, read
// back from the registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/utf.h"
#include "child_process.h"
#include "dialog_win.h"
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

std::string stderr_text(const std::string& file) {
  std::string text = platform::read_file(file).value_or("");
  // The C run time writes the line end as CR LF.
  std::erase(text, '\r');
  return text;
}

TEST(ZenvoraExeWin, AnOrdinaryStartShowsTheRuntimeDialogThenEndsWithTheWebViewError) {
  ScratchDir dir;
  std::string output = dir.file("stderr.txt");
  auto child = ChildProcess::start(zenvora_exe(), {}, dir.text(), output);
  ASSERT_TRUE(child) << child.error();

  HWND dialog = wait_for_window_of(child->pid(), "WebView2 runtime not found", kLimit);
  ASSERT_NE(dialog, nullptr) << "no dialog of Zenvora.exe turned up";
  wchar_t window_class[64] = {};
  GetClassNameW(dialog, window_class, 64);
  EXPECT_STREQ(window_class, L"#32770");
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
  EXPECT_EQ(static_texts_of(dialog),
            "Zenvora cannot start: the Microsoft Edge WebView2 runtime cannot be found on this "
            "computer.\n\nInstall the WebView2 runtime and try again.");
  // The program waits for the user: nothing on the error stream yet.
  EXPECT_TRUE(child->running());
  EXPECT_EQ(stderr_text(output), "");

  ASSERT_TRUE(platform::post_close_request(reinterpret_cast<platform::WindowHandle>(dialog)));
  auto code = child->wait(kLimit);
  ASSERT_TRUE(code) << "Zenvora.exe did not end once the dialog was closed";
  EXPECT_NE(*code, 0u);
  EXPECT_EQ(stderr_text(output),
            "cannot create the web view: no WebView2 runtime is available to this build\n");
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
