// Saving the download records while another program (a separate process,
// as an indexer or a scanner would be) holds the records file open: the
// rename that replaces the file is refused for as long as that lasts, and
// the list must still reach the disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "downloads/recording.h"
#include "downloads/records.h"
#include "platform/files.h"
#include "test_support.h"

namespace zv::downloads {
namespace {

using namespace std::chrono_literals;

std::string holder_program() {
  std::string path = ZV_FILE_HOLDER_PATH;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

std::vector<std::string> names_in(const test::ScratchDir& dir, const std::string& sub) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(test::fs_path(dir.file(sub)))) {
    const auto u8 = e.path().filename().u8string();
    names.emplace_back(u8.begin(), u8.end());
  }
  return names;
}

// The holder, started on `file` in the way `how` names (see
// file_holder_win.cpp), once it has the file open.
test::ChildProcess hold(const test::ScratchDir& dir, const std::string& file,
                        const std::string& how) {
  const std::string ready = dir.file(test::unique_name("held", ".ready"));
  auto child = test::ChildProcess::start(holder_program(), {file, ready, how});
  EXPECT_TRUE(child) << child.error();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!platform::is_regular_file(ready) && child->running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(platform::is_regular_file(ready)) << "the holder did not open the file";
  return std::move(*child);
}

// Every kind of holder refuses the rename; each lets the file be written.
TEST(RecordsSaveWin, ReachesTheDiskWhileAnotherProcessHoldsTheFile) {
  const char* const holders[] = {"no-delete", "all", "attributes"};
  for (const std::string how : holders) {
    SCOPED_TRACE(how);
    test::ScratchDir dir;
    const std::string folder = dir.file("com.zenvora.test");
    const std::string file = records_file_path(folder);
    const std::vector<DownloadRecord> older = {{"C:\\d\\eski.pdf", "eski.pdf", 1, true},
                                               {"C:\\d\\iki.pdf", "iki.pdf", 2, true}};
    ASSERT_TRUE(save_records_file(folder, older).has_value());

    test::ChildProcess holder = hold(dir, file, how);
    ASSERT_TRUE(holder.running());
    // The rename really is refused while the holder lives.
    EXPECT_FALSE(platform::write_file_atomically(file, "[]").has_value());

    // A download recorded meanwhile: the new record goes first.
    std::vector<DownloadRecord> newer = older;
    insert_download_record(newer, make_download_record("C:\\d\\yeni.pdf", 3));
    auto saved = save_records_file(folder, newer);
    EXPECT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(platform::read_file(file).value_or(""),
              R"([{"path":"C:\\d\\yeni.pdf","name":"yeni.pdf","time":3,"exists":true},)"
              R"({"path":"C:\\d\\eski.pdf","name":"eski.pdf","time":1,"exists":true},)"
              R"({"path":"C:\\d\\iki.pdf","name":"iki.pdf","time":2,"exists":true}])");
    EXPECT_EQ(load_records_file(file), newer);
    EXPECT_EQ(names_in(dir, "com.zenvora.test"), std::vector<std::string>{"indirilenler.json"})
        << "no temporary file left";
    EXPECT_TRUE(holder.running()) << "the holder kept its handle throughout";

    // Cleared while held: "[]" and nothing of the longer list behind it.
    ASSERT_TRUE(save_records_file(folder, {}).has_value());
    EXPECT_EQ(platform::read_file(file).value_or(""), "[]");

    // Once the holder is gone the file is replaced as usual again.
    EXPECT_FALSE(holder.wait(0ms).has_value());  // killed
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!platform::write_file_atomically(file, "[]") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(save_records_file(folder, older).has_value());
    EXPECT_EQ(load_records_file(file), older);
  }
}

// A holder that lets nobody write either: the save cannot reach the file by
// any road; it fails, the old list stays whole and no temporary file is left.
TEST(RecordsSaveWin, AHolderThatSharesNoWritingKeepsTheOldFile) {
  test::ScratchDir dir;
  const std::string folder = dir.file("com.zenvora.test");
  const std::string file = records_file_path(folder);
  const std::vector<DownloadRecord> older = {{"C:\\d\\eski.pdf", "eski.pdf", 1, true}};
  ASSERT_TRUE(save_records_file(folder, older).has_value());
  const std::string old_bytes = platform::read_file(file).value_or("");

  std::u8string u8(file.begin(), file.end());
  HANDLE reader = CreateFileW(std::filesystem::path(u8).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto saved = save_records_file(folder, {{"C:\\d\\yeni.pdf", "yeni.pdf", 3, true}});
  CloseHandle(reader);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_EQ(platform::read_file(file).value_or(""), old_bytes);
  EXPECT_EQ(names_in(dir, "com.zenvora.test"), std::vector<std::string>{"indirilenler.json"});
}

}  // namespace
}  // namespace zv::downloads
