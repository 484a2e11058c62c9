/*
 * Checks the POSIX known-folder lookups against a scratch home. Each one takes its XDG variable,
 * or for downloads the user-dirs file, when that is usable, and otherwise falls back to a fixed
 * place under HOME or to /tmp. Each test builds a FakeHome first, so HOME points at the scratch
 * folder and the XDG variables and TMPDIR are unset for the whole test.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "test_support.h"

namespace zv::platform {
namespace {

using test::ScopedEnv;

// A scratch home with no XDG variables set.
struct FakeHome {
  test::ScratchDir dir;
  ScopedEnv home{"HOME", dir.text()};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
  ScopedEnv tmp{"TMPDIR", std::nullopt};
};

TEST(KnownFoldersPosix, AppDataIsXdgDataHome) {
  FakeHome h;
  EXPECT_EQ(roaming_app_data().value(), h.dir.text() + "/.local/share");
  EXPECT_EQ(local_app_data().value(), h.dir.text() + "/.local/share");
  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(roaming_app_data().value(), "/srv/data");
    EXPECT_EQ(local_app_data().value(), "/srv/data");
  }
  // A relative XDG_DATA_HOME is not taken: the lookup falls back to HOME/.local/share as if the
  // variable were unset.
  ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(roaming_app_data().value(), h.dir.text() + "/.local/share");
}

TEST(KnownFoldersPosix, DownloadsFromUserDirsElseHomeDownloads) {
  FakeHome h;
  EXPECT_EQ(downloads_folder().value(), h.dir.text() + "/Downloads");

  ASSERT_TRUE(create_directories(h.dir.file(".config")).has_value());
  // The $HOME in the user-dirs entry stands for the HOME variable, and only the download entry is
  // used; the desktop entry is passed over.
  ASSERT_TRUE(write_file(h.dir.file(".config/user-dirs.dirs"),
                         "# written by xdg-user-dirs-update\n"
                         "XDG_DESKTOP_DIR=\"$HOME/Masa\xC3\xBCst\xC3\xBC\"\n"
                         "XDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n")
                  .has_value());
  EXPECT_EQ(downloads_folder().value(), h.dir.text() + "/\xC4\xB0ndirilenler");

  test::ScratchDir config;
  // With XDG_CONFIG_HOME set, user-dirs.dirs is read from that folder instead of HOME/.config, and
  // the trailing slash of /mnt/dl/ is dropped.
  ScopedEnv config_env("XDG_CONFIG_HOME", config.text());
  ASSERT_TRUE(
      write_file(config.file("user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"/mnt/dl/\"\n").has_value());
  EXPECT_EQ(downloads_folder().value(), "/mnt/dl");
}

TEST(KnownFoldersPosix, TempIsTmpdirElseTmp) {
  FakeHome h;
  EXPECT_EQ(temp_folder().value(), "/tmp");
  ScopedEnv tmp("TMPDIR", h.dir.text());
  EXPECT_EQ(temp_folder().value(), h.dir.text());
}

TEST(KnownFoldersPosix, CacheIsXdgCacheHomeElseHomeCache) {
  FakeHome h;
  EXPECT_EQ(cache_folder().value(), h.dir.text() + "/.cache");
  {
    ScopedEnv cache("XDG_CACHE_HOME", "/srv/cache");
    EXPECT_EQ(cache_folder().value(), "/srv/cache");
  }
  ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(cache_folder().value(), h.dir.text() + "/.cache");
}

}  // namespace
}  // namespace zv::platform
