// zv_read_file through the program's dispatcher on the host: the file is
// opened by the page's own spelling of the path, not by the stored one.
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "unit/dispatcher_fixture.h"

namespace zv::app {
namespace {

// Spellings that are one entry of the launched set may still name different
// things: "a.pdf/" asks for a folder, and the read answers for that.
TEST_F(DispatcherTest, ReadsThePagesOwnSpellingOfALaunchedPath) {
  test::ScratchDir dir;
  ASSERT_TRUE(platform::write_file(dir.file("a.pdf"), "%PDF"));
  enqueue_launch(*launches, *parse_launch({"Zenvora", "a.pdf"}, dir.text()));
  const auto read = [&](const std::string& path) {
    return call("zv_read_file", nlohmann::json{{"path", path}}.dump());
  };
  for (const std::string& same : {dir.text() + "//a.pdf", dir.text() + "/./a.pdf"}) {
    auto answer = read(same);
    ASSERT_EQ(answer.kind, Kind::file) << same << ": " << answer.body;
    EXPECT_EQ(platform::read_opened_file(answer.file), "%PDF") << same;
  }
  for (const std::string& folder : {dir.text() + "/a.pdf/", dir.text() + "/a.pdf//"}) {
    auto answer = read(folder);
    EXPECT_EQ(answer.kind, Kind::error) << folder;
    EXPECT_EQ(answer.body, "Dosya okunamadı: Not a directory (os error 20)") << folder;
  }
}

}  // namespace
}  // namespace zv::app
