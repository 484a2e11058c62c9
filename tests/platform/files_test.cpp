/*
 * Tests for the platform file layer: reading and writing, plain and atomic, holding a file open,
 * file kinds, folders, deletion and final paths. Each test works in its own ScratchDir, and
 * dir.file(name) gives a path inside it. Failures come back as text, and the tests check that text
 * through its " (os error N)" suffix using ends_with_code.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/native_path.h"
#include "test_support.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// True when the text ends with the code in the layer's error form. For code 2, the suffix is " (os
// error 2)".
bool ends_with_code(const std::string& error, int code) {
  return error.ends_with(" (os error " + std::to_string(code) + ")");
}

// Lists the folder's entry names, sorted, so a test can prove that a write left no temporary file
// beside its target. Each name is copied from UTF-8 char8_t units into a std::string.
std::vector<std::string> names_in(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    auto name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, WriteThenReadGivesTheSameBytes) {
  ScratchDir dir;
  const std::string path = dir.file("data.bin");
  std::string bytes;
  // Byte i is i*7 mod 256. Because 7 and 256 share no factor, every value from 0 to 255 appears,
  // NUL included (at every multiple of 256), so the round trip must keep embedded zero bytes.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  ASSERT_TRUE(write_file(path, bytes).has_value());
  EXPECT_EQ(read_file(path).value(), bytes);

  // Writing again empties the file first.
  ASSERT_TRUE(write_file(path, "short").has_value());
  EXPECT_EQ(read_file(path).value(), "short");
  // An empty write must still leave a readable file of zero bytes, not a failure.
  ASSERT_TRUE(write_file(path, "").has_value());
  EXPECT_EQ(read_file(path).value(), "");
}

TEST(Files, NonAsciiNamesReachTheSystemIntact) {
  ScratchDir dir;
  // The name holds multi-byte UTF-8 sequences. Both std::filesystem and the layer's own
  // is_regular_file must find the file under that name.
  const std::string path = dir.file("indirilenler \xC3\xBC\xC4\x9F\xE2\x82\xAC.json");
  ASSERT_TRUE(write_file(path, "[]").has_value());
  EXPECT_TRUE(fs::is_regular_file(test::fs_path(path)));
  EXPECT_TRUE(is_regular_file(path));
  EXPECT_EQ(read_file(path).value(), "[]");
}

TEST(Files, ReadErrorsAreTheSystemsText) {
  ScratchDir dir;
  auto missing = read_file(dir.file("missing.pdf"));
  ASSERT_FALSE(missing.has_value());
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_TRUE(ends_with_code(missing.error(), 2)) << missing.error();
  // There must be system text before the suffix, not just the code by itself.
  EXPECT_GT(missing.error().size(), std::string(" (os error 2)").size());
  // The suffix " (os error 2)" is 13 characters long, so size-14 is the last character of the
  // system's own text. It must not be a space.
  EXPECT_NE(missing.error()[missing.error().size() - 14], ' ') << "trailing white space kept";

  // dir.text() names the folder itself. Reading a folder fails, but the code differs by system, so
  // only the error form is checked.
  auto folder = read_file(dir.text());
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().find(" (os error ") != std::string::npos) << folder.error();
}

// A held file reads whole through its handle, also through a copy; what
// cannot be held is the system's text.
TEST(Files, HeldFileReadsWholeThroughItsHandle) {
  ScratchDir dir;
  const std::string path = dir.file("Zenvora-Kurulum.exe");
  // The content is 200002 bytes, so the whole file must come through the handle, not just a first
  // block.
  const std::string content = "MZ" + std::string(200000, 'k');
  ASSERT_TRUE(write_file(path, content).has_value());
  auto held = hold_file(path);
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_EQ(held->path(), path);
  // Copying an OpenedFile shares the same native handle instead of opening the file again.
  const OpenedFile copy = *held;
  EXPECT_EQ(copy.native(), held->native());
  EXPECT_EQ(read_opened_file(copy).value_or(""), content);
  // The copy has already read to the end, so a read through the original returns empty text.
  // value_or("-") separates that empty result from an error.
  EXPECT_EQ(read_opened_file(*held).value_or("-"), "") << "one position for both";

  auto missing = hold_file(dir.file("missing.exe"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(ends_with_code(missing.error(), 2)) << missing.error();
  // The five-character string keeps its embedded NUL. The call must fail rather than open the file
  // named by the part before it.
  EXPECT_FALSE(hold_file(path + std::string("\0.txt", 5)).has_value()) << "cut at the NUL";
}

TEST(Files, WriteIntoMissingFolderFails) {
  ScratchDir dir;
  auto written = write_file(dir.file("no/such/file"), "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().find(" (os error ") != std::string::npos) << written.error();
}

TEST(Files, KindFollowsWhatThePathNames) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.file("f"), "x").has_value());
  EXPECT_EQ(file_kind(dir.file("f")), FileKind::regular);
  EXPECT_EQ(file_kind(dir.text()), FileKind::directory);
  EXPECT_EQ(file_kind(dir.file("missing")), FileKind::none);
  // A path that goes below a regular file is reported as nothing there, not as an error.
  EXPECT_EQ(file_kind(dir.file("f") + "/below"), FileKind::none);
  EXPECT_TRUE(is_regular_file(dir.file("f")));
  EXPECT_FALSE(is_regular_file(dir.text()));
  EXPECT_FALSE(is_regular_file(dir.file("missing")));
  // An empty path is never a regular file.
  EXPECT_FALSE(is_regular_file(""));
}

TEST(Files, AtomicWriteReplacesAndLeavesNothingBehind) {
  ScratchDir dir;
  const std::string path = dir.file("indirilenler.json");
  ASSERT_TRUE(write_file_atomically(path, "[1]").has_value());
  EXPECT_EQ(read_file(path).value(), "[1]");
  ASSERT_TRUE(write_file_atomically(path, "[2,3]").has_value());
  EXPECT_EQ(read_file(path).value(), "[2,3]");
  // After two replacements only the target remains, so no temporary file from the write survives.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"indirilenler.json"});
}

TEST(Files, FailedAtomicWriteKeepsTheOldContent) {
  ScratchDir dir;
  // A folder where the file should be: the final step cannot replace it.
  ASSERT_TRUE(create_directories(dir.file("target")).has_value());
  ASSERT_TRUE(write_file(dir.file("target/inner"), "old").has_value());
  auto result = write_file_atomically(dir.file("target"), "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().find(" (os error ") != std::string::npos) << result.error();
  // The failed replace leaves the folder and its inner file untouched, and no temporary file is
  // left next to them.
  EXPECT_EQ(read_file(dir.file("target/inner")).value(), "old");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"target"});

  // A missing parent folder makes the atomic write fail as well.
  auto no_folder = write_file_atomically(dir.file("missing/x.json"), "new");
  EXPECT_FALSE(no_folder.has_value());
}

TEST(Files, CreateDirectoriesMakesEveryMissingParent) {
  ScratchDir dir;
  const std::string deep = dir.file("a/b/c/d");
  ASSERT_TRUE(create_directories(deep).has_value());
  EXPECT_EQ(file_kind(deep), FileKind::directory);
  EXPECT_TRUE(create_directories(deep).has_value()) << "existing folder";
  // Asking for a folder that already exists succeeds, even with a trailing separator.
  EXPECT_TRUE(create_directories(deep + "/").has_value()) << "trailing separator";

  ASSERT_TRUE(write_file(dir.file("plain"), "x").has_value());
  auto over_file = create_directories(dir.file("plain"));
  ASSERT_FALSE(over_file.has_value());
  EXPECT_TRUE(over_file.error().find(" (os error ") != std::string::npos);
  // No folder can be made below a regular file.
  EXPECT_FALSE(create_directories(dir.file("plain/below")).has_value());
}

TEST(Files, DeleteRemovesReadOnlyFilesToo) {
  ScratchDir dir;
  const std::string path = dir.file("Zenvora-Kurulum.exe");
  ASSERT_TRUE(write_file(path, "MZ").has_value());
  // All write permissions are removed, so the file is read-only when delete_file is called.
  fs::permissions(test::fs_path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_TRUE(delete_file(path).has_value());
  EXPECT_EQ(file_kind(path), FileKind::none);

  // A second delete finds nothing and reports code 2.
  auto again = delete_file(path);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(ends_with_code(again.error(), 2)) << again.error();
}

TEST(Files, FinalPathResolvesTheNameOfTheFile) {
  ScratchDir dir;
  ASSERT_TRUE(create_directories(dir.file("sub")).has_value());
  ASSERT_TRUE(write_file(dir.file("f.txt"), "x").has_value());
  auto direct = final_path(dir.file("f.txt"));
  // "sub/../f.txt" must resolve to the same final path as the direct name.
  auto roundabout = final_path(dir.file("sub/../f.txt"));
  ASSERT_TRUE(direct.has_value()) << direct.error();
  ASSERT_TRUE(roundabout.has_value()) << roundabout.error();
  EXPECT_EQ(*direct, *roundabout);
  EXPECT_EQ(native_path::file_name(*direct), "f.txt");
  EXPECT_FALSE(direct->starts_with("\\\\?\\")) << *direct;
  EXPECT_TRUE(fs::equivalent(test::fs_path(*direct), test::fs_path(dir.file("f.txt"))));

  auto missing = final_path(dir.file("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(ends_with_code(missing.error(), 2)) << missing.error();

  // A held file's own name, from its handle, is the same final path.
  auto held = hold_file(dir.file("sub/../f.txt"));
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_EQ(final_path_of(*held).value_or("<none>"), *direct);
  // A default OpenedFile holds no handle, so asking for its final path fails.
  EXPECT_FALSE(final_path_of(OpenedFile()).has_value());
}

}  // namespace
}  // namespace zv::platform
