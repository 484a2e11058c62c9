/*
 * Checks the Windows known-folder lookups: user folders are drive-rooted with no trailing
 * backslash, the cache folder equals local app data, and the temporary folder follows TMP with its
 * trailing separator kept.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "test_support.h"

namespace zv::platform {
namespace {

TEST(KnownFoldersWin, UserFoldersAreAbsoluteWithoutTrailingSeparator) {
  for (auto get : {roaming_app_data, local_app_data, downloads_folder}) {
    auto folder = get();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    ASSERT_GE(folder->size(), 3u);
    // A drive-rooted path has its colon and backslash at positions one and two, as in C:\Users.
    EXPECT_EQ(folder->substr(1, 2), ":\\") << *folder;
    EXPECT_NE(folder->back(), '\\') << *folder;
  }
  EXPECT_NE(roaming_app_data().value(), local_app_data().value());
  EXPECT_EQ(file_kind(roaming_app_data().value()), FileKind::directory);
  EXPECT_EQ(file_kind(local_app_data().value()), FileKind::directory);
  EXPECT_EQ(cache_folder().value(), local_app_data().value());
}

TEST(KnownFoldersWin, TempFolderAsTheSystemReportsIt) {
  test::ScratchDir dir;
  test::ScopedEnv tmp("TMP", dir.text());
  // GetTempPathW keeps its trailing separator.
  EXPECT_EQ(temp_folder().value(), dir.text() + "\\");
  EXPECT_EQ(file_kind(temp_folder().value()), FileKind::directory);
}

}  // namespace
}  // namespace zv::platform
