// zv_read_file through the program's dispatcher: which spelling of a
// launched path it opens, and what its reply carries.
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "unit/dispatcher_fixture.h"

namespace zv::app {
namespace {

// The bytes are read by the engine, which puts the command's prefix before
// its read error, so the reply carries the prefix along with the open file.
TEST_F(DispatcherTest, ALaunchedFileIsRepliedOpenWithTheReadErrorPrefix) {
  test::ScratchDir dir;
  ASSERT_TRUE(platform::write_file(dir.file("a.pdf"), std::string("%PDF\0\xff", 6)));
  enqueue_launch(*launches, *parse_launch({"Zenvora", "a.pdf"}, dir.text()));
  auto answer = call("zv_read_file", nlohmann::json{{"path", dir.file("a.pdf")}}.dump());
  ASSERT_EQ(answer.kind, Kind::file) << answer.body;
  EXPECT_EQ(answer.body, "Dosya okunamadı: ");
  EXPECT_EQ(platform::read_opened_file(answer.file), std::string("%PDF\0\xff", 6));

  answer = call("zv_read_file", nlohmann::json{{"path", dir.file("b.pdf")}}.dump());
  EXPECT_EQ(answer.kind, Kind::error);
  EXPECT_EQ(answer.body, "Bu dosya sağ tık menüsünden açılmadı.");
}

}  // namespace
}  // namespace zv::app
