// The program's own launch code behind the windows single instance: a later
// start's files reach the first start's queue, resolved against the later
// start's working folder; the first start's own files are found by the
// folder's own name, also when that name is not valid Unicode.
#include <gtest/gtest.h>

#include <cstdio>

#include "child_process.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "probe_exit_codes.h"
#include "win_test_support.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using probe::kDone;

TEST(LaunchHandOverWin, ALaterStartsFilesAreQueuedInTheFirstAsItsFolderNamesThem) {
  const std::string identifier = unique_name("com.zenvora.test-launch-");
  ScratchDir first_dir;
  ScratchDir later_dir;
  ASSERT_TRUE(platform::write_file(later_dir.file("rapor 1.pdf"), "%PDF"));
  ASSERT_TRUE(platform::write_file(first_dir.file("rapor 1.pdf"), "%PDF"));
  // "\name" keeps only the drive of the later start's folder.
  const std::string drive = later_dir.text().substr(0, 2);
  const std::string at_root = unique_name("zv-kök-", ".pdf");
  ASSERT_TRUE(platform::write_file(drive + "\\" + at_root, "%PDF"));

  std::string log = first_dir.file("first.log");
  auto first = ChildProcess::start(launch_probe(), {identifier, log, "60000"}, first_dir.text());
  ASSERT_TRUE(first) << first.error();
  auto records = wait_for_records(log, 1);
  ASSERT_EQ(records.size(), 1u);

  auto later = ChildProcess::start(launch_probe(),
                                   {identifier, "later.log", "60000", "--action", "pdf-merge",
                                    "rapor 1.pdf", "\\" + at_root, "missing.pdf", "--"},
                                   later_dir.text());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(60s), 0u);
  EXPECT_EQ(first->wait(60s), static_cast<std::uint32_t>(kDone));
  (void)platform::delete_file(drive + "\\" + at_root);

  records = wait_for_records(log, 2, 1s);
  ASSERT_EQ(records.size(), 2u);
  std::string folder = windows_path(later_dir.text());
  json expected = json::array(
      {{{"action", "pdf-merge"},
        {"files", json::array({{{"path", folder + "\\rapor 1.pdf"}, {"name", "rapor 1.pdf"}},
                               {{"path", drive + "\\" + at_root}, {"name", at_root}}})}}});
  EXPECT_EQ(records[1]["launches"], expected);
}

// The first start's own arguments, read in the system's spelling: a relative
// path is found in its folder, and a text with an unpaired surrogate reaches
// the page with one U+FFFD in its place.
TEST(LaunchHandOverWin, TheFirstStartQueuesItsOwnFiles) {
  const std::string identifier = unique_name("com.zenvora.test-launch-");
  ScratchDir dir;
  ASSERT_TRUE(platform::write_file(dir.file("rapor 1.pdf"), "%PDF"));
  const std::string action =
      utf16_to_wtf8(std::u16string{u'b', u'i', u'r', char16_t(0xDC00), u'l', u'e'});
  std::string log = dir.file("first.log");
  auto first = ChildProcess::start(
      launch_probe(), {identifier, log, "60000", "--action", action, "rapor 1.pdf"}, dir.text());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->wait(60s), static_cast<std::uint32_t>(kDone));
  auto records = wait_for_records(log, 2, 1s);
  ASSERT_EQ(records.size(), 2u);
  const std::string folder = windows_path(dir.text());
  EXPECT_EQ(records[1]["launches"],
            json::array({{{"action", "bir\xEF\xBF\xBDle"},
                          {"files", json::array({{{"path", folder + "\\rapor 1.pdf"},
                                                  {"name", "rapor 1.pdf"}}})}}}));
}

// A file by a name in WTF-8, which may hold an unpaired surrogate.
bool write_native_file(const std::string& native_path, std::string_view bytes) {
  FILE* file = _wfopen(platform::native_wide(native_path).c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Windows lets a folder's name hold an unpaired surrogate. The first start
// finds its files there, named relative or whole; the page receives their
// paths with U+FFFD in its place. A later start hands over texts, in which
// the surrogate is already U+FFFD, so only its other files arrive.
TEST(LaunchHandOverWin, AFolderNameWithAnUnpairedSurrogateKeepsTheFirstStartsFiles) {
  const std::string identifier = unique_name("com.zenvora.test-launch-");
  ScratchDir scratch;
  const std::string base = windows_path(scratch.text());
  const std::u16string lone = {u'z', u'v', u'-', char16_t(0xD800), u'-', u'k', u'\u00F6', u'k'};
  const std::string folder = base + "\\" + utf16_to_wtf8(lone);
  const std::string folder_text = base + "\\" + utf16_to_utf8(lone);
  ASSERT_NE(folder_text.find("\xEF\xBF\xBD"), std::string::npos);
  if (!CreateDirectoryW(platform::native_wide(folder).c_str(), nullptr)) {
    // Wine keeps names as UTF-8 and refuses one that UTF-8 cannot spell.
    GTEST_SKIP() << "this system refuses a folder name with an unpaired surrogate: "
                 << platform::last_os_error_text();
  }
  ASSERT_TRUE(write_native_file(folder + "\\rapor 1.pdf", "%PDF"));
  ASSERT_TRUE(write_native_file(folder + "\\iki.pdf", "%PDF"));
  ASSERT_TRUE(platform::write_file(scratch.file("plain.pdf"), "%PDF"));
  // The text names no file: only the folder's own name does.
  ASSERT_FALSE(platform::is_regular_file(folder_text + "\\rapor 1.pdf"));

  const json folder_files =
      json::array({{{"path", folder_text + "\\rapor 1.pdf"}, {"name", "rapor 1.pdf"}},
                   {{"path", folder_text + "\\iki.pdf"}, {"name", "iki.pdf"}}});
  {
    std::string log = scratch.file("first.log");
    auto first = ChildProcess::start(
        launch_probe(), {identifier, log, "60000", "rapor 1.pdf", folder + "\\iki.pdf", "yok.pdf"},
        folder);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->wait(60s), static_cast<std::uint32_t>(kDone));
    auto records = wait_for_records(log, 2, 1s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["launches"], json::array({{{"action", "open"}, {"files", folder_files}}}));
  }

  std::string log = scratch.file("second.log");
  auto first = ChildProcess::start(launch_probe(), {identifier, log, "60000"}, base);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(wait_for_records(log, 1).size(), 1u);
  auto later = ChildProcess::start(
      launch_probe(),
      {identifier, "later.log", "60000", "rapor 1.pdf", folder + "\\iki.pdf", base + "\\plain.pdf"},
      folder);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->wait(60s), 0u);
  EXPECT_EQ(first->wait(60s), static_cast<std::uint32_t>(kDone));
  auto records = wait_for_records(log, 2, 1s);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(
      records[1]["launches"],
      json::array(
          {{{"action", "open"},
            {"files", json::array({{{"path", base + "\\plain.pdf"}, {"name", "plain.pdf"}}})}}}));
}

}  // namespace
}  // namespace zv::test
