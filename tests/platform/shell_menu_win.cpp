// The context menu as Windows itself sees it: read back with the plain
// advapi32 calls, not through our registry layer.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <string>
#include <vector>

#include "app/shell_menu.h"
#include "base/error_text.h"
#include "base/utf.h"
#include "import_hook_win.h"
#include "platform/shell_notify.h"
#include "registry_fixture.h"

namespace zv::app {
namespace {

using test::expected_menu_tree;
using test::kAssociations;
using test::RegistryTree;
using test::TreeValue;

constexpr std::string_view kExecutable = "C:\\Program Files\\Zenvora\\Zenvora.exe";

// Copies the UTF-16 units into a wstring, which relies on wchar_t being 16 bits wide on Windows.
std::wstring wide(std::string_view text) {
  std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view text) {
  // On Windows wchar_t and char16_t have the same size, so the buffer can be read as char16_t.
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Walks the key recursively with raw advapi32 calls. Each key's values go under its path relative
// to the starting key, which itself is stored under "".
void read_raw(HKEY parent, const std::wstring& path, const std::string& relative,
              RegistryTree& tree) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << narrow(path);
  // The entry is created before any value is read, so a key without values still shows up as an
  // empty map, as in expected[".png"].
  auto& values = tree[relative];
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    // Reset on every pass, because RegEnumValueW writes the name's length back into it.
    DWORD length = 16384;
    LSTATUS status = RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // The first query gives only the size in bytes and the second fills the buffer. The resize
    // keeps the exact count returned, so REG_SZ data keeps its UTF-16 terminating NUL.
    ASSERT_EQ(RegQueryValueExW(key, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    std::string data(size, '\0');
    ASSERT_EQ(
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size),
        ERROR_SUCCESS);
    data.resize(size);
    values[narrow(std::wstring_view(name, length))] = TreeValue{type, data};
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    std::string child = narrow(std::wstring_view(name, length));
    // At the root the relative path is empty, so top-level keys get bare names such as ".pdf".
    read_raw(key, std::wstring(name, length), relative.empty() ? child : relative + "\\" + child,
             tree);
  }
  RegCloseKey(key);
}

// The tree below HKCU\<path>, empty when the key is missing.
RegistryTree raw_tree(std::string_view path) {
  RegistryTree tree;
  // Opening the key first turns a missing key into an empty tree instead of an ASSERT failure
  // inside read_raw.
  HKEY probe = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
    return tree;
  }
  RegCloseKey(probe);
  read_raw(HKEY_CURRENT_USER, wide(path), "", tree);
  // Drops the starting key's own entry, so every path is relative to it, as in the trees from
  // expected_menu_tree.
  tree.erase("");
  return tree;
}

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the message buffer, and it is freed with LocalFree; format_os_error then
  // builds the text that register_shell is expected to return.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = narrow(std::wstring_view(buffer, length));
  LocalFree(buffer);
  return format_os_error(message, code);
}

class ShellMenuWinTest : public testing::Test {
 protected:
  test::RegistrySandbox sandbox_;
};

TEST_F(ShellMenuWinTest, TheRegistryHoldsExactlyTheMenuAsNulTerminatedRegSz) {
  ASSERT_TRUE(register_shell(kExecutable));
  RegistryTree tree = raw_tree(kAssociations);
  EXPECT_EQ(tree, expected_menu_tree(kExecutable));

  // The data length counts the terminating NUL: "" is two bytes, "Player" fourteen.
  EXPECT_EQ(tree[".csv\\shell\\Zenvora"]["SubCommands"], (TreeValue{REG_SZ, std::string(2, '\0')}));
  EXPECT_EQ(tree[".pdf\\shell\\Zenvora\\shell\\03-pdf-compress"]["MultiSelectModel"].data.size(),
            14u);

  // A second registration over the same tree must leave it identical.
  ASSERT_TRUE(register_shell(kExecutable));
  EXPECT_EQ(raw_tree(kAssociations), expected_menu_tree(kExecutable));
}

TEST_F(ShellMenuWinTest, UnregisterLeavesOnlyTheKeysAboveTheVerbKeys) {
  ASSERT_TRUE(register_shell(kExecutable));
  unregister_shell();
  RegistryTree expected;
  for (const char* extension :
       {".pdf", ".jpg", ".jpeg", ".png", ".webp", ".xlsx", ".xls", ".csv", ".docx", ".doc"}) {
    expected[extension];
    expected[std::string(extension) + "\\shell"];
  }
  EXPECT_EQ(raw_tree(kAssociations), expected);
}

// Windows refuses a lasting key below a volatile one, which lets a test make
// ".png\shell" refuse the verb key.
TEST_F(ShellMenuWinTest, AFailureStopsRegistrationWithTheSystemsText) {
  constexpr std::string_view kOld = "C:\\Eski\\Zenvora.exe";
  ASSERT_TRUE(register_shell(kOld));
  const std::wstring png_shell = wide(std::string(kAssociations) + "\\.png\\shell");
  // Deleting the tree removes ".png\shell" together with its old verb key, so it can be created
  // again as a volatile key.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, png_shell.c_str()), ERROR_SUCCESS);
  HKEY volatile_key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, png_shell.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &volatile_key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatile_key);

  auto before = platform::associations_changed_count();
  auto result = register_shell(kExecutable);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(result.error().text, system_text(ERROR_CHILD_MUST_BE_VOLATILE));
  // A failed registration sends no notice.
  EXPECT_EQ(platform::associations_changed_count(), before);

  RegistryTree old_tree = expected_menu_tree(kOld);
  RegistryTree expected;
  // The expected tree shows the order of the work: ".pdf", ".jpg" and ".jpeg" already hold the new
  // path, ".png" stopped the run, and later extensions keep the old path. This assumes both menu
  // trees have the same key paths.
  for (const auto& [path, values] : expected_menu_tree(kExecutable)) {
    std::string extension = path.substr(0, path.find('\\'));
    if (extension == ".pdf" || extension == ".jpg" || extension == ".jpeg") {
      expected[path] = values;
    } else if (extension != ".png") {
      expected[path] = old_tree[path];
    }
  }
  expected[".png"];
  // Only the empty parents of ".png" remain, since the recreated shell key received no child.
  expected[".png\\shell"];
  EXPECT_EQ(raw_tree(kAssociations), expected);
}

// What reaches the shell: the association notice, with no items, once per
// registration and once per removal. (Wine delivers this notice to no
// registered window, so the call itself is watched.)
struct NoticeCall {
  LONG event;
  UINT flags;
  bool no_items;
  bool operator==(const NoticeCall&) const = default;
};
// Globals, because record_notice is a plain WINAPI function with no context pointer through which
// to reach the hook.
std::vector<NoticeCall> notice_calls;
test::ImportHook* notice_hook = nullptr;

void WINAPI record_notice(LONG event, UINT flags, LPCVOID item1, LPCVOID item2) {
  notice_calls.push_back({event, flags, item1 == nullptr && item2 == nullptr});
  // Forwards to the real SHChangeNotify, so the shell still gets the notice while it is being
  // recorded.
  reinterpret_cast<decltype(&SHChangeNotify)>(notice_hook->original())(event, flags, item1, item2);
}

TEST_F(ShellMenuWinTest, RegisteringAndRemovingTellTheShellThatAssociationsChanged) {
  test::ImportHook hook("shell32.dll", "SHChangeNotify", reinterpret_cast<void*>(&record_notice));
  ASSERT_TRUE(hook.active());
  notice_hook = &hook;
  notice_calls.clear();
  // A notice that associations changed, carrying the ID-list flag and no items.
  const NoticeCall notice{SHCNE_ASSOCCHANGED, SHCNF_IDLIST, true};

  ASSERT_TRUE(register_shell(kExecutable));
  EXPECT_EQ(notice_calls, std::vector<NoticeCall>{notice}) << "after registering";
  unregister_shell();
  EXPECT_EQ(notice_calls, (std::vector<NoticeCall>{notice, notice})) << "after removing";
  notice_hook = nullptr;
}

}  // namespace
}  // namespace zv::app
