// The program's own launch code behind the windows single instance: a later
// start's files reach the first start's queue, resolved against the later
// start's working folder.
#include <gtest/gtest.h>

#include "child_process.h"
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

}  // namespace
}  // namespace zv::test
