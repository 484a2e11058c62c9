// The temporary folder of one attempt on the host: made afresh inside the
// shared temporary folder, closed to every other user, gone with its files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "other_user_posix.h"
#include "platform/files.h"
#include "platform/own_temp_folder.h"
#include "test_support.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

TEST(OwnTempFolder, MadeAfreshForTheUserAloneAndRemovedWithItsFiles) {
  test::ScratchDir dir;
  const std::string temp = dir.file("tmp");
  fs::create_directory(test::fs_path(temp));
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(test::fs_path(temp), fs::perms::all | fs::perms::sticky_bit);
  test::ScopedEnv tmpdir("TMPDIR", temp);

  auto first = own_temp_folder();
  auto second = own_temp_folder();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  const std::string path = (*first)->path();
  EXPECT_NE(path, (*second)->path());
  for (const std::string& made : {path, (*second)->path()}) {
    EXPECT_EQ(test::fs_path(made).parent_path(), test::fs_path(temp)) << made;
    struct stat st;
    ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    EXPECT_EQ(st.st_uid, getuid()) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }

  ASSERT_TRUE(write_file(path + "/Zenvora-Kurulum.exe", "MZ"));
  if (auto reason = test::other_user_unavailable()) {
    std::cout << "not tried as another user: " << *reason << "\n";
  } else {
    // Neither listed nor written to by anyone else.
    const int entered = test::run_as_other_user([&] {
      DIR* listing = opendir(path.c_str());
      int fd = open((path + "/x").c_str(), O_WRONLY | O_CREAT, 0600);
      return (listing != nullptr ? 1 : 0) | (fd >= 0 ? 2 : 0);
    });
    EXPECT_EQ(entered, 0) << "1: listed, 2: written to";
  }

  first->reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(test::fs_path(path)))) << "left behind";
  EXPECT_TRUE(fs::is_directory(test::fs_path((*second)->path()))) << "the other attempt's";
}

// What the folder makes of a temporary folder it cannot make a folder in:
// the system's error text.
TEST(OwnTempFolder, FailsWithTheSystemsText) {
  test::ScratchDir dir;
  test::ScopedEnv tmpdir("TMPDIR", dir.file("missing"));
  auto folder = own_temp_folder();
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().ends_with(" (os error 2)")) << folder.error();
}

}  // namespace
}  // namespace zv::platform
