// The host compares launched paths by POSIX rules and follows links.
#include <gtest/gtest.h>

#include <fstream>

#include "launched_file.h"
#include "test_support.h"

namespace zv::app {
namespace {

TEST(LaunchPosix, SpellingsOfTheSamePathReadTheSameFile) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "a.pdf") << "x";
  LaunchState state;
  enqueue_launch(state, *parse_launch({"Zenvora", "a.pdf"}, dir.text()));
  const std::string same[] = {dir.text() + "/a.pdf", dir.text() + "//a.pdf",
                              dir.text() + "/./a.pdf"};
  for (const auto& path : same) EXPECT_TRUE(read_launched_file(state, path).has_value()) << path;
  const std::string other[] = {dir.text() + "/A.pdf", dir.text() + "/sub/../a.pdf"};
  for (const auto& path : other) {
    EXPECT_EQ(read_launched_file(state, path).error(), "Bu dosya sağ tık menüsünden açılmadı.")
        << path;
  }
}

TEST(LaunchPosix, LinksAreFollowed) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "a.pdf") << "x";
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink(dir.path() / "a.pdf", dir.path() / "file-link");
  std::filesystem::create_symlink(dir.path() / "sub", dir.path() / "folder-link");
  std::filesystem::create_symlink(dir.path() / "none", dir.path() / "dangling");
  auto launch = parse_launch({"Zenvora", "file-link", "folder-link", "dangling"}, dir.text());
  ASSERT_TRUE(launch.has_value());
  ASSERT_EQ(launch->files.size(), 1u);
  EXPECT_EQ(launch->files[0].name, "file-link");
}

// A folder's name need not be UTF-8: its files are found by its bytes, and
// only the path that the page receives has U+FFFD in place of the bad byte.
TEST(LaunchPosix, AFolderNameThatIsNoUtf8KeepsItsFiles) {
  test::ScratchDir dir;
  const std::string folder = dir.text() + "/zv-\xFF-k\xC3\xB6k";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::ofstream(folder + "/a.pdf") << "x";
  const std::string text = dir.text() + "/zv-\xEF\xBF\xBD-k\xC3\xB6k";
  auto launch = parse_launch({"Zenvora", "a.pdf", folder + "/a.pdf", "yok.pdf"}, folder);
  ASSERT_TRUE(launch.has_value());
  ASSERT_EQ(launch->files.size(), 2u);
  for (const LaunchFile& file : launch->files) {
    EXPECT_EQ(file.path, text + "/a.pdf");
    EXPECT_EQ(file.name, "a.pdf");
  }
}

}  // namespace
}  // namespace zv::app
