// Windows compares launched paths component by component, "/" as "\", the
// drive letter without case; and a path that starts with "\" keeps the
// working folder's drive.
#include <gtest/gtest.h>

#include <fstream>

#include "launched_file.h"
#include "test_support.h"

namespace zv::app {
namespace {

TEST(LaunchWin, SpellingsOfTheSamePathReadTheSameFile) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "a.pdf") << "x";
  LaunchState state;
  enqueue_launch(state, *parse_launch({"Zenvora", "a.pdf"}, dir.text()));
  std::string path = dir.text() + "\\a.pdf";
  ASSERT_TRUE(path.size() > 2 && path[1] == ':') << path;
  std::string slashes = path;
  for (char& c : slashes) c = c == '\\' ? '/' : c;
  std::string lower_drive = path;
  lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
  // Each spelling names the held file: all forward slashes, a lowercase drive letter, and a
  // doubled separator followed by a dot component all compare equal to the enqueued path.
  for (const auto& same : {path, slashes, lower_drive, dir.text() + "\\\\.\\a.pdf"}) {
    EXPECT_TRUE(read_launched_file(state, same).has_value()) << same;
  }
  for (const auto& other : {dir.text() + "\\A.PDF", "\\\\?\\" + path}) {
    EXPECT_EQ(read_launched_file(state, other).error(), "Bu dosya sağ tık menüsünden açılmadı.")
        << other;
  }
}

TEST(LaunchWin, RootedPathKeepsTheFoldersDrive) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "b.pdf") << "x";
  std::string full = dir.text() + "\\b.pdf";  // e.g. Z:\tmp\zv-test-1\b.pdf
  std::string rooted = full.substr(2);        // \tmp\zv-test-1\b.pdf
  // The working folder is the drive's \windows folder, so the rooted path takes only the drive
  // from it and comes back as the full path.
  std::string elsewhere = full.substr(0, 2) + "\\windows";
  auto launch = parse_launch({"Zenvora", rooted}, elsewhere);
  ASSERT_TRUE(launch.has_value()) << rooted;
  EXPECT_EQ(launch->files[0].path, full);
  EXPECT_EQ(launch->files[0].name, "b.pdf");
}

}  // namespace
}  // namespace zv::app
