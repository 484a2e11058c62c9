// A save while another program holds the records file open for reading and
// writing but not for deletion, so that the file cannot be replaced by a
// rename: the new list is written into the file where it is.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "downloads/records.h"

namespace zv::downloads {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string utf8(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

TEST(RecordsFileSave, AFileThatCannotBeReplacedIsWrittenInPlace) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto folder =
      std::filesystem::temp_directory_path() / ("zv-records-" + std::to_string(stamp));
  const auto file = folder / "indirilenler.json";
  const std::vector<DownloadRecord> old_list = {{"C:\\d\\a", "a", 1, true},
                                                {"C:\\d\\c", "c", 3, true}};
  ASSERT_TRUE(save_records_file(utf8(folder), old_list).has_value());

  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Shorter than the old content: nothing of that may stay behind it.
  const std::vector<DownloadRecord> new_list = {{"C:\\d\\b", "b", 2, true}};
  auto result = save_records_file(utf8(folder), new_list);
  const std::string while_held = read(file);
  CloseHandle(held);

  EXPECT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(while_held, R"([{"path":"C:\\d\\b","name":"b","time":2,"exists":true}])");
  EXPECT_EQ(load_records_file(utf8(file)), new_list);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(utf8(e.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"indirilenler.json"}) << "no temporary file left";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zv::downloads
