/*
 * Windows tests of the file helpers, each in its own scratch folder. One test holds the target
 * open without delete sharing so that an atomic write must fail, and checks that the old bytes
 * survive and no second file remains. One test checks that hidden files can be rewritten and
 * read-only files deleted. One test checks that final_path returns the drive-letter form whether
 * it is given that form, a verbatim path or forward slashes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <iterator>

#include "base/utf.h"
#include "platform/files.h"
#include "test_support.h"

namespace zv::platform {
namespace {

// Converts UTF-8 to UTF-16 and copies each 16-bit unit into a wchar_t, which is 16 bits on
// Windows.
std::wstring wide(const std::string& s) {
  std::u16string w = utf8_to_utf16(s);
  return std::wstring(w.begin(), w.end());
}

TEST(FilesWin, AtomicWriteBlockedByAnOpenFileKeepsTheOldContent) {
  test::ScratchDir dir;
  const std::string path = dir.file("indirilenler.json");
  ASSERT_TRUE(write_file(path, "[\"old\"]").has_value());
  // Another reader that allows no deletion or renaming.
  HANDLE reader = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The reader is still open here, and its share mode leaves out FILE_SHARE_DELETE, so the file
  // cannot be replaced. It is closed only after the attempt.
  auto result = write_file_atomically(path, "[\"new\"]");
  CloseHandle(reader);
  ASSERT_FALSE(result.has_value());
  // A failure must carry the operating system's error code in its text.
  EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
  EXPECT_EQ(read_file(path).value(), "[\"old\"]");
  // Counts the folder's entries; the original file should be the only one.
  auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                               std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1) << "the temporary file was left behind";
}

TEST(FilesWin, ReadOnlyAndHiddenFiles) {
  test::ScratchDir dir;
  const std::string path = dir.file("Zenvora-Kurulum.exe");
  ASSERT_TRUE(write_file(path, "MZ").has_value());
  // SetFileAttributesW replaces the whole attribute set, so the file is hidden but not read-only
  // here. The call further down swaps hidden for read-only.
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(write_file(path, "MZ2").has_value()) << "a hidden file can be rewritten";
  EXPECT_EQ(read_file(path).value(), "MZ2");

  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(delete_file(path).has_value());
  // INVALID_FILE_ATTRIBUTES shows that the path no longer exists.
  EXPECT_EQ(GetFileAttributesW(wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FilesWin, FinalPathDropsTheVerbatimPrefixWhenPlainWorks) {
  test::ScratchDir dir;
  ASSERT_TRUE(write_file(dir.file("a.txt"), "x").has_value());
  auto plain = final_path(dir.file("a.txt"));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  // A drive-letter path such as "C:\dir\a.txt" has ":\" at offsets 1 and 2.
  EXPECT_EQ(plain->substr(1, 2), ":\\") << *plain;
  // Prefixing "\\?\" gives the verbatim form "\\?\C:\...", which must come back without the
  // prefix.
  auto from_verbatim = final_path("\\\\?\\" + *plain);
  ASSERT_TRUE(from_verbatim.has_value()) << from_verbatim.error();
  EXPECT_EQ(*from_verbatim, *plain);
  EXPECT_EQ(final_path(dir.text() + "/a.txt").value(), *plain) << "forward slashes";
}

}  // namespace
}  // namespace zv::platform
