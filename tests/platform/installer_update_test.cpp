// The installer download with a stub in place of curl.exe, found in the test
// program's own folder as the program search finds it first. The name
// curl.exe there belongs to this file's tests alone.
#include "services/installer_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer_plants.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/trust.h"
#include "test_support.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScratchDir;

constexpr std::string_view kSite = "http://127.0.0.1:8099/site/";
const std::string kAddress = "http://127.0.0.1:8099/site/indir/Zenvora-Kurulum.exe";

bool windows_target() { return native_path::join("a", "b") == "a\\b"; }

// The temporary folder of the process for one test: a folder with a blank
// and letters beyond ASCII in its name, given with a trailing separator on
// the host (Windows adds its own).
class InstallerDownload : public ::testing::Test {
 protected:
  InstallerDownload() {
    fs::create_directories(test::fs_path(temp_));
    const std::string given = windows_target() ? temp_ : temp_ + "/";
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
      temp_env_.push_back(std::make_unique<ScopedEnv>(name, given));
    }
  }

  // The installer's path in the temporary folder itself: where windows
  // downloads it, and a name that others can take first on the host.
  std::string installer_path() const {
    return temp_ + (windows_target() ? "\\" : "/") + "Zenvora-Kurulum.exe";
  }

  ScratchDir dir_;
  const std::string temp_ = dir_.file("Geçici Klasör");
  std::vector<std::unique_ptr<ScopedEnv>> temp_env_;
  const std::string log_ = dir_.file("curl.log");
  ScopedEnv log_env_{"ZV_STUB_LOG", log_};
};

TEST_F(InstallerDownload, ChecksWhatCurlDelivered) {
  const std::string mz_prefix = "MZ";
  struct Case {
    const char* name;
    std::optional<std::size_t> size;  // what the stub writes, if anything
    std::string prefix;
    int exit_code;
    std::optional<std::string> old_file;  // a read-only file there before
    std::string error;                    // exact, or how it begins, or how it ends
    enum { exact, begins, ends } match = exact;
  };
  const std::string not_installer = "İndirilen dosya bir kurulum dosyası değil.";
  const Case cases[] = {
      {"499,999 bytes", 499999, mz_prefix, 0, std::nullopt, not_installer},
      {"a large page that is no program", 600000, "<!DOCTYPE html><html>", 0, std::nullopt,
       not_installer},
      {"MZ but tiny", 2, mz_prefix, 0, std::nullopt, not_installer},
      {"empty", 0, "", 0, std::nullopt, not_installer},
      {"curl failed (404 with --fail)", 600000, mz_prefix, 22, std::nullopt,
       "Kurulum dosyası indirilemedi. İnternet bağlantınızı kontrol edin."},
      {"500,000 bytes of MZ, unsigned", 500000, mz_prefix, 0, std::nullopt,
       std::string(kInstallerSignatureRefused), Case::begins},
      // The old file would pass the size test; it is gone before curl runs,
      // and curl here writes nothing, so the read fails with the system's
      // text alone.
      {"old read-only file deleted first", std::nullopt, "", 0, "MZ" + std::string(600000, 'o'),
       " (os error 2)", Case::ends},
  };

  auto curl = std::make_unique<test::InstalledStub>(test::own_folder(), "curl.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(test::fs_path(log_));
    std::filesystem::remove(test::fs_path(installer_path()));
    if (c.old_file) {
      ASSERT_TRUE(platform::write_file(installer_path(), *c.old_file));
      fs::permissions(test::fs_path(installer_path()),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    std::optional<ScopedEnv> size;
    if (c.size) size.emplace("ZV_STUB_WRITE_SIZE", std::to_string(*c.size));
    ScopedEnv prefix("ZV_STUB_WRITE_PREFIX", c.prefix);
    ScopedEnv exit_code("ZV_STUB_EXIT", std::to_string(c.exit_code));

    auto result = download_installer(kSite);
    ASSERT_FALSE(result.has_value()) << result->path();
    switch (c.match) {
      case Case::exact:
        EXPECT_EQ(result.error(), c.error);
        break;
      case Case::begins:
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
        break;
      case Case::ends:
        EXPECT_TRUE(result.error().ends_with(c.error)) << result.error();
        EXPECT_FALSE(result.error().starts_with("İ")) << "no prefix of ours";
        break;
    }

    // curl.exe got exactly the six arguments, each whole.
    auto call = test::wait_for_stub_call(log_, std::chrono::seconds(1));
    ASSERT_TRUE(call);
    ASSERT_EQ(call->argv.size(), 7u);
    const std::string output = call->argv[5];
    EXPECT_EQ(std::vector<std::string>(call->argv.begin() + 1, call->argv.end()),
              (std::vector<std::string>{"--fail", "--silent", "--location", "--output", output,
                                        kAddress}));
    if (windows_target()) {
      EXPECT_EQ(output, installer_path());
      EXPECT_EQ(call->command_line, "\"curl.exe\" --fail --silent --location --output \"" +
                                        installer_path() + "\" " + kAddress);
      // A refused download stays for the next update to delete.
      if (c.size) {
        EXPECT_EQ(platform::read_file(installer_path()).value_or("").size(), *c.size);
      }
    } else {
      // The host's temporary folder is shared: the file goes into a folder
      // of its own inside it, which goes with the attempt.
      const fs::path folder = test::fs_path(output).parent_path();
      EXPECT_EQ(test::fs_path(output).filename(), "Zenvora-Kurulum.exe") << output;
      EXPECT_EQ(folder.parent_path(), test::fs_path(temp_)) << output;
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << output;
    }
  }

  // Names that another user of the machine put in the shared temporary
  // folder first (host only).
  expect_downloads_past_plants(kSite, temp_, installer_path());

  // The host has no verifier: its refusal is named after the prefix.
  if (!windows_target()) {
    ScopedEnv size("ZV_STUB_WRITE_SIZE", "500000");
    ScopedEnv prefix("ZV_STUB_WRITE_PREFIX", "MZ");
    EXPECT_EQ(download_installer(kSite).error(), std::string(kInstallerSignatureRefused) +
                                                     std::string(platform::kNoSignatureVerifier));
  }

  // With the stub gone no curl.exe is in the folders searched: not in the
  // own folder, not on this PATH, and Wine brings none. In the same test as
  // the stub's cases, which the host runs in parallel processes otherwise.
  curl.reset();
  ScopedEnv path("PATH", dir_.text());
  auto result = download_installer(kSite);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "İndirme başlatılamadı: program not found");
}

TEST(InstallerStart, StartsWithoutArgumentsOrReportsTheFailure) {
  ScratchDir dir;
  const std::string log = dir.file("installer.log");
  ScopedEnv log_env("ZV_STUB_LOG", log);
  test::InstalledStub installer(dir.text(), "Zenvora-Kurulum.exe");
  auto held = platform::hold_file(installer.path());
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(start_installer(*held));
  auto call = test::wait_for_stub_call(log);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->argv, std::vector<std::string>{installer.path()});
  if (windows_target()) {
    EXPECT_EQ(call->command_line, "\"" + installer.path() + "\"");
  }

  // A held file that is no program (windows), or one deleted from under
  // the hold (the host's hold cannot refuse that): the start's own error.
  const std::string broken = dir.file("broken.exe");
  ASSERT_TRUE(platform::write_file(broken, "MZ"));
  auto held_broken = platform::hold_file(broken);
  ASSERT_TRUE(held_broken) << held_broken.error();
  if (!windows_target()) {
    ASSERT_TRUE(platform::delete_file(broken));
  }
  auto refused = start_installer(*held_broken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Kurulum başlatılamadı: ")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(windows_target() ? " (os error 193)" : " (os error 2)"))
      << refused.error();
}

}  // namespace
}  // namespace zv::services
