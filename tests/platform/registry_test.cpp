/*
 * Exercises zv::platform's registry functions through the RegistryTest fixture, whose sandbox
 * gives each test a clean area below the current user. Keys are created together with their
 * parents and written. They are read back both through read_value and read_text and as raw bytes
 * through the fixture's read_tree, then deleted. Failures are checked by their code and by the "
 * (os error N)" ending of their text. The cases cover letter case, the text value types, missing
 * keys, deleting whole trees and keys that are still open, creating subkeys relative to a key, and
 * moved handles.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "registry_fixture.h"

namespace zv::platform {
namespace {

using test::sz;
using test::TreeValue;

// This is the key that the Windows sandbox deletes before and after each test.
constexpr std::string_view kTestKey = "Software\\ZenvoraTest";

// Needs a matching code and some text before the ending. "No such file or directory (os error 2)"
// passes for 2, but a bare " (os error 2)" fails because the size must be strictly greater.
bool ends_with_os_error(const RegistryError& error, long code) {
  std::string tail = " (os error " + std::to_string(code) + ")";
  return error.code == code && error.text.size() > tail.size() && error.text.ends_with(tail);
}

class RegistryTest : public testing::Test {
 protected:
  // Constructed before each test and destroyed after it, so keys written by one test never reach
  // the next.
  test::RegistrySandbox sandbox_;
};

TEST_F(RegistryTest, CreatesParentsAndStoresStringsAsUtf16WithTheirNul) {
  auto key = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\a\\b\\c");
  ASSERT_TRUE(key) << key.error().text;
  ASSERT_TRUE(key->set_string("", "varsayılan"));
  ASSERT_TRUE(key->set_string("Name", "Arka Plan Stüdyosu'nda aç \xF0\x9F\x98\x80"));
  ASSERT_TRUE(key->set_string("Empty", ""));
  // The handle is closed before read_tree opens fresh ones, so the check shows that the data was
  // stored and not just held by this handle.
  key->close();
  EXPECT_FALSE(key->is_open());

  // Every key along the path exists and the values read back byte for byte.
  auto tree = test::read_tree(kTestKey);
  // The intermediate keys a and a\b appear with no values. An empty string is stored as type 1
  // with only its two terminator bytes.
  EXPECT_EQ(tree, (test::RegistryTree{
                      {"a", {}},
                      {"a\\b", {}},
                      {"a\\b\\c",
                       {{"", sz("varsayılan")},
                        {"Name", sz("Arka Plan Stüdyosu'nda aç \xF0\x9F\x98\x80")},
                        {"Empty", TreeValue{1, std::string(2, '\0')}}}},
                  }));

  auto reader = open_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\a\\b\\c");
  ASSERT_TRUE(reader) << reader.error().text;
  // read_text returns the text without its terminator.
  EXPECT_EQ(reader->read_text(""), "varsayılan");
  EXPECT_EQ(reader->read_text("Empty"), "");
}

TEST_F(RegistryTest, SettingAValueAgainReplacesIt) {
  auto key = create_registry_key(RegistryRoot::current_user, kTestKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_string("Icon", "old"));
  ASSERT_TRUE(key->set_string("Icon", "new"));
  EXPECT_EQ(key->read_text("Icon"), "new");
  // Only one name exists after two writes, so the second write replaced the value instead of
  // adding another.
  EXPECT_EQ(key->value_names(), std::vector<std::string>{"Icon"});
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreLetterCase) {
  auto key = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\Mixed\\Case");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_string("MUIVerb", "x"));
  auto again =
      create_registry_key(RegistryRoot::current_user, "SOFTWARE\\zenvoratest\\mixed\\CASE");
  ASSERT_TRUE(again);
  // "muiverb" replaces the value named "MUIVerb" rather than adding a second one.
  ASSERT_TRUE(again->set_string("muiverb", "y"));

  auto reader = open_registry_key(RegistryRoot::current_user, "software\\ZENVORATEST\\MiXeD\\cAsE");
  ASSERT_TRUE(reader) << reader.error().text;
  EXPECT_EQ(reader->read_text("MuiVerb"), "y");
  auto parent = open_registry_key(RegistryRoot::current_user, kTestKey);
  ASSERT_TRUE(parent);
  // The listed name keeps the spelling from the first creation, "Mixed", not the later "mixed".
  EXPECT_EQ(parent->subkey_names(), std::vector<std::string>{"Mixed"});
}

TEST_F(RegistryTest, ReadsTheTextTypesAsText) {
  struct Case {
    const char* name;
    RegistryValueType type;
    std::string data;
    std::string text;
  };
  using namespace std::string_literals;
  // The text stops at the first zero unit ("several zeros" gives "a"), an odd trailing byte is
  // dropped ("a\0b" gives "a"), and multi_sz keeps the zero between its strings but not the final
  // pair. A surrogate pair becomes one four-byte UTF-8 sequence, a lone high surrogate becomes the
  // three-byte replacement character, and expand_sz is returned unexpanded.
  const Case cases[] = {
      {"sz", RegistryValueType::sz, "a\0b\0\0\0"s, "ab"},
      {"no terminator", RegistryValueType::sz, "a\0b\0"s, "ab"},
      {"several zeros", RegistryValueType::sz, "a\0\0\0\0\0\0\0"s, "a"},
      {"odd length", RegistryValueType::sz, "a\0b"s, "a"},
      {"expand, not expanded", RegistryValueType::expand_sz, "%\0P\0%\0\0\0"s, "%P%"},
      {"multi", RegistryValueType::multi_sz, "a\0\0\0b\0\0\0\0\0"s, "a\0b"s},
      {"non-ASCII", RegistryValueType::sz, "\xFC\0\x3D\xD8\x00\xDE\0\0"s,
       "\xC3\xBC\xF0\x9F\x98\x80"},
      {"lone surrogate", RegistryValueType::sz, "\x3D\xD8x\0"s, "\xEF\xBF\xBDx"},
  };
  auto key = create_registry_key(RegistryRoot::current_user, kTestKey);
  ASSERT_TRUE(key);
  for (const Case& c : cases) {
    // set_value stores the bytes exactly as given with the given type, so malformed text can be
    // written.
    ASSERT_TRUE(key->set_value(c.name, c.type, c.data)) << c.name;
    auto value = key->read_value(c.name);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(value->type, c.type) << c.name;
    // Windows may add a NUL to text stored without one when it hands it out.
    EXPECT_TRUE(value->data.starts_with(c.data)) << c.name;
    EXPECT_EQ(key->read_text(c.name), c.text) << c.name;
  }
}

TEST_F(RegistryTest, ValuesThatAreNoTextOrMissingFailWithTheSystemsText) {
  auto key = create_registry_key(RegistryRoot::current_user, kTestKey);
  ASSERT_TRUE(key);
  // The dword is four little-endian bytes holding 1. The binary bytes happen to look like UTF-16
  // "ab", but read_text must still refuse both, because neither is a text type.
  ASSERT_TRUE(key->set_value("Number", RegistryValueType::dword, std::string("\x01\0\0\0", 4)));
  ASSERT_TRUE(key->set_value("Bytes", RegistryValueType::binary, "a\0b\0"));
  for (const char* name : {"Number", "Bytes"}) {
    auto text = key->read_text(name);
    ASSERT_FALSE(text) << name;
    // Only the text's form is checked, because the code differs between platforms.
    EXPECT_TRUE(
        text.error().text.ends_with(" (os error " + std::to_string(text.error().code) + ")"))
        << text.error().text;
  }
  auto missing = key->read_text("Missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(ends_with_os_error(missing.error(), 2)) << missing.error().text;
}

TEST_F(RegistryTest, OpeningOrDeletingAMissingKeyFailsWithCode2) {
  auto opened = open_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\Missing");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(ends_with_os_error(opened.error(), 2)) << opened.error().text;
  auto deleted = delete_registry_tree(RegistryRoot::current_user, "Software\\ZenvoraTest\\Missing");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(ends_with_os_error(deleted.error(), 2)) << deleted.error().text;
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyWithEverythingBelowAndNothingElse) {
  for (const char* path : {"Software\\ZenvoraTest\\gone\\x\\y", "Software\\ZenvoraTest\\gone\\z",
                           "Software\\ZenvoraTest\\kept", "Software\\ZenvoraTest\\gone2"}) {
    auto key = create_registry_key(RegistryRoot::current_user, path);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set_string("v", path));
  }
  // The path is spelled in a different case, and "gone2", which starts with the same letters,
  // survives. So the match is on whole names, not prefixes.
  ASSERT_TRUE(delete_registry_tree(RegistryRoot::current_user, "software\\zenvoratest\\GONE"));
  EXPECT_EQ(test::read_tree(kTestKey),
            (test::RegistryTree{{"kept", {{"v", sz("Software\\ZenvoraTest\\kept")}}},
                                {"gone2", {{"v", sz("Software\\ZenvoraTest\\gone2")}}}}));

  // A key made again after its deletion starts empty.
  auto again = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\gone");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->value_names(), std::vector<std::string>{});
  EXPECT_EQ(again->subkey_names(), std::vector<std::string>{});
}

TEST_F(RegistryTest, AnEmptyPathNeverDeletesTheRoot) {
  auto key = create_registry_key(RegistryRoot::current_user, kTestKey);
  ASSERT_TRUE(key);
  // An empty path is refused, and kTestKey still opens afterwards.
  EXPECT_FALSE(delete_registry_tree(RegistryRoot::current_user, ""));
  EXPECT_TRUE(open_registry_key(RegistryRoot::current_user, kTestKey));
}

TEST_F(RegistryTest, AKeyDeletedWhileOpenTakesNoMoreValues) {
  auto key = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\open");
  ASSERT_TRUE(key);
  // The handle stays open while its key is deleted.
  ASSERT_TRUE(delete_registry_tree(RegistryRoot::current_user, "Software\\ZenvoraTest\\open"));
  auto set = key->set_string("v", "x");
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().text.ends_with(" (os error " + std::to_string(set.error().code) + ")"));
  // The failed write did not bring the deleted key back.
  EXPECT_FALSE(open_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\open"));
}

TEST_F(RegistryTest, SubkeysAreCreatedRelativeToTheirKey) {
  auto parent = create_registry_key(RegistryRoot::current_user, "Software\\ZenvoraTest\\verb");
  ASSERT_TRUE(parent);
  // The path contains a separator, so both "shell" and "01-x" are created below the parent.
  auto child = parent->create_subkey("shell\\01-x");
  ASSERT_TRUE(child) << child.error().text;
  auto command = child->create_subkey("command");
  ASSERT_TRUE(command);
  ASSERT_TRUE(command->set_string("", "run"));
  EXPECT_EQ(test::read_tree(kTestKey),
            (test::RegistryTree{{"verb", {}},
                                {"verb\\shell", {}},
                                {"verb\\shell\\01-x", {}},
                                {"verb\\shell\\01-x\\command", {{"", sz("run")}}}}));
}

TEST_F(RegistryTest, MovedKeysKeepTheirHandle) {
  auto key = create_registry_key(RegistryRoot::current_user, kTestKey);
  ASSERT_TRUE(key);
  RegistryKey moved = std::move(*key);
  // The moved-from key reports itself as closed.
  EXPECT_FALSE(key->is_open());
  ASSERT_TRUE(moved.is_open());
  EXPECT_TRUE(moved.set_string("v", "x"));
  // A default-constructed key is closed, and move assignment hands it the open handle.
  RegistryKey assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.is_open());
  EXPECT_EQ(assigned.read_text("v"), "x");
}

}  // namespace
}  // namespace zv::platform
