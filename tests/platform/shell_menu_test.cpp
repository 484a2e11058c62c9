/*
 * Tests registration and removal of the context menu through the program's own registry layer.
 * Each test runs inside a RegistrySandbox, calls register_shell or unregister_shell, then reads
 * back the whole tree under kAssociations with read_tree and compares it with expected_menu_tree
 * or with a tree built by hand. associations_changed_count is read before and after each call to
 * count the change notices. write_key plants stale or foreign keys first, so the tests can show
 * which of them the registration removes and which it leaves alone.
 */
#include "app/shell_menu.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/shell_notify.h"
#include "registry_fixture.h"

namespace zv::app {
namespace {

using platform::RegistryRoot;
using test::expected_menu_tree;
using test::kAssociations;
using test::read_tree;
using test::RegistryTree;
using test::sz;

// The blanks and non-ASCII letters check that the command line is quoted and that the text comes
// back from the registry byte for byte.
constexpr std::string_view kExecutable = "C:\\Program Files\\Zenvora Masaüstü\\Zenvora.exe";
constexpr std::string_view kMovedExecutable = "D:\\Yeni Yer\\Zenvora.exe";

std::string key_path(std::string_view relative) {
  return std::string(kAssociations) + "\\" + std::string(relative);
}

// Creates the key under the current user and writes one string value; an ASSERT here only returns
// from this helper, so the calling test goes on and fails later on the tree comparison.
void write_key(std::string_view relative, std::string_view name, std::string_view text) {
  auto key = platform::create_registry_key(RegistryRoot::current_user, key_path(relative));
  ASSERT_TRUE(key) << key.error().text;
  ASSERT_TRUE(key->set_string(name, text));
}

class ShellMenuTest : public testing::Test {
 protected:
  test::RegistrySandbox sandbox_;
};

TEST_F(ShellMenuTest, RegistrationWritesTheWholeMenuForEveryExtension) {
  auto before = platform::associations_changed_count();
  auto registered = register_shell(kExecutable);
  ASSERT_TRUE(registered) << registered.error().text;
  // Exactly one notice for the whole registration, not one per extension.
  EXPECT_EQ(platform::associations_changed_count(), before + 1);

  RegistryTree tree = read_tree(kAssociations);
  EXPECT_EQ(tree, expected_menu_tree(kExecutable));
  // The path with blanks is quoted on the command line and bare in the icon.
  EXPECT_EQ(
      tree[".jpeg\\shell\\Zenvora\\shell\\02-image-to-pdf\\command"][""],
      sz("\"C:\\Program Files\\Zenvora Masaüstü\\Zenvora.exe\" --action image-to-pdf \"%1\""));
  // The icon takes the path unquoted, with ",0" appended.
  EXPECT_EQ(tree[".doc\\shell\\Zenvora"]["Icon"],
            sz("C:\\Program Files\\Zenvora Masaüstü\\Zenvora.exe,0"));
}

// Registering over its own output must change nothing.
TEST_F(ShellMenuTest, RegisteringAgainLeavesTheSameTree) {
  ASSERT_TRUE(register_shell(kExecutable));
  ASSERT_TRUE(register_shell(kExecutable));
  EXPECT_EQ(read_tree(kAssociations), expected_menu_tree(kExecutable));
}

TEST_F(ShellMenuTest, RegisteringFromANewPlaceReplacesTheOldPathEverywhere) {
  ASSERT_TRUE(register_shell(kExecutable));
  ASSERT_TRUE(register_shell(kMovedExecutable));
  EXPECT_EQ(read_tree(kAssociations), expected_menu_tree(kMovedExecutable));
}

TEST_F(ShellMenuTest, RegistrationRemovesStaleEntriesButNothingOutsideTheVerbKeys) {
  // What an older build might have left, and what belongs to others.
  write_key(".pdf\\shell\\Zenvora", "Extended", "");
  // Numbered verb keys that are not in the current menu must be deleted by registration, as must
  // the stray Extended value on the Zenvora key.
  write_key(".pdf\\shell\\Zenvora\\shell\\07-pdf-sign\\command", "", "old");
  write_key(".png\\shell\\Zenvora\\shell\\01-image-to-pdf", "MUIVerb", "eski");
  // These sit outside any Zenvora verb key, or under ".txt", which is not a registered extension,
  // so they must survive.
  write_key(".pdf\\shell\\Other", "MUIVerb", "another program");
  write_key(".pdf", "Owner", "someone");
  write_key(".txt\\shell\\Zenvora", "MUIVerb", "Zenvora");

  ASSERT_TRUE(register_shell(kExecutable));

  RegistryTree expected = expected_menu_tree(kExecutable);
  // Assignment replaces the expected entry, so ".pdf" must hold the foreign Owner value and
  // nothing else.
  expected[".pdf"] = {{"Owner", sz("someone")}};
  expected[".pdf\\shell\\Other"] = {{"MUIVerb", sz("another program")}};
  // read_tree lists every key, including the valueless parents that write_key created.
  expected[".txt"];
  expected[".txt\\shell"];
  expected[".txt\\shell\\Zenvora"] = {{"MUIVerb", sz("Zenvora")}};
  EXPECT_EQ(read_tree(kAssociations), expected);
}

TEST_F(ShellMenuTest, UnregisterRemovesEveryVerbKeyAndKeepsTheKeysAbove) {
  ASSERT_TRUE(register_shell(kExecutable));
  write_key(".txt\\shell\\Zenvora", "MUIVerb", "Zenvora");

  auto before = platform::associations_changed_count();
  unregister_shell();
  EXPECT_EQ(platform::associations_changed_count(), before + 1);

  RegistryTree expected;
  // The ten registered extensions; each keeps its ".ext" and ".ext\shell" keys, now empty.
  for (const char* extension :
       {".pdf", ".jpg", ".jpeg", ".png", ".webp", ".xlsx", ".xls", ".csv", ".docx", ".doc"}) {
    expected[extension];
    expected[std::string(extension) + "\\shell"];
  }
  expected[".txt"];
  expected[".txt\\shell"];
  expected[".txt\\shell\\Zenvora"] = {{"MUIVerb", sz("Zenvora")}};
  EXPECT_EQ(read_tree(kAssociations), expected);
}

TEST_F(ShellMenuTest, UnregisterWithNothingRegisteredCreatesNothingAndStillNotifies) {
  auto before = platform::associations_changed_count();
  unregister_shell();
  EXPECT_EQ(platform::associations_changed_count(), before + 1);
  // The open fails, which shows that the removal did not even create kAssociations.
  EXPECT_FALSE(platform::open_registry_key(RegistryRoot::current_user, kAssociations));
}

}  // namespace
}  // namespace zv::app
