// A save cut short by the system, for real: a file-size limit makes the
// write of the new list fail part-way, as a full disk would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "downloads/records.h"

namespace zv::downloads {
namespace {

// Reads the whole file as raw bytes; a missing file yields an empty string.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordsFileSave, WriteCutShortLeavesTheOldFileWhole) {
  // The steady-clock count names a folder of its own for this run.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto folder =
      std::filesystem::temp_directory_path() / ("zv-records-" + std::to_string(stamp));
  const std::vector<DownloadRecord> old_list = {{"/d/a", "a", 1, true}};
  ASSERT_TRUE(save_records_file(folder.string(), old_list).has_value());
  const std::string old_bytes = read(folder / "indirilenler.json");

  // Fifty records come to well over 256 bytes, while the one-record file is far below, so only
  // this save meets the limit.
  std::vector<DownloadRecord> long_list;
  for (int i = 0; i < 50; ++i) long_list.push_back({"/d/f" + std::to_string(i), "f", 2, true});

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the
  // process.
  auto* saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = save_records_file(folder.string(), long_list);
  // Limit and handler are restored before the checks below, so a failing check cannot leave them
  // set.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(result.has_value());
  // The old file must stay byte for byte and still load, and the folder must hold nothing else
  // afterwards.
  EXPECT_EQ(read(folder / "indirilenler.json"), old_bytes);
  EXPECT_EQ(load_records_file((folder / "indirilenler.json").string()), old_list);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"indirilenler.json"}) << "no temporary file left";

  // Without the limit the same save goes through.
  ASSERT_TRUE(save_records_file(folder.string(), long_list).has_value());
  EXPECT_EQ(load_records_file((folder / "indirilenler.json").string()), long_list);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv::downloads
