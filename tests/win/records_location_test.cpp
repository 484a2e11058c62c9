// Where the program keeps its download records on windows: the roaming
// application data known folder, then the identifier, then
// "indirilenler.json".
#include <gtest/gtest.h>
#include <shlobj.h>

#include <filesystem>

#include "child_process.h"
#include "platform/files.h"
#include "win_test_support.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// Returns the roaming application data folder as narrowed text, or an empty string if the shell
// cannot supply it, which makes the path checks below fail.
std::string roaming_app_data() {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
  std::string out = SUCCEEDED(hr) ? narrow(path) : std::string();
  // The buffer is freed whether or not the lookup succeeded; CoTaskMemFree accepts a null pointer.
  CoTaskMemFree(path);
  return out;
}

TEST(RecordsLocationWin, TheRecordsFileLiesInRoamingAppDataUnderTheIdentifier) {
  const std::string identifier = unique_name("com.zenvora.test-records-");
  ScratchDir dir;
  const std::string log = dir.file("records.log");
  auto probe = ChildProcess::start(windows_path(ZV_RECORDS_PROBE), {identifier, log}, dir.text());
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->wait(60s), 10u);

  // Waits up to five seconds for the one line the probe appends after reading its records back.
  auto records = wait_for_records(log, 1, 5s);
  ASSERT_EQ(records.size(), 1u);
  const std::string folder = roaming_app_data() + "\\" + identifier;
  const std::string file = folder + "\\indirilenler.json";
  EXPECT_EQ(records[0]["path"], file);
  // The saved record was loaded back into an empty list, so one record shows the round trip.
  EXPECT_EQ(records[0]["loaded"], 1);
  // An unreadable file compares as empty text and fails.
  EXPECT_EQ(platform::read_file(file).value_or(""),
            R"([{"path":"C:\\İndirilenler\\rapor.pdf","name":"rapor.pdf",)"
            R"("time":1700000000000,"exists":true}])");
  // Removal errors are ignored, so cleanup cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(fs_path(folder), ignored);
}

}  // namespace
}  // namespace zv::test
