// The arguments the download commands hand to the started program: each one
// reaches it as a separate string, raw and ordinary alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_commands_fixture.h"

namespace zv::downloads {
namespace {

TEST_F(DownloadCommandsTest, OpenPassesTheHandlerAndThePath) {
  const std::string path = record(make_file("a b/x \"y\".pdf"));
  StubProgram opener("zv-rundll32", dir_);
  ASSERT_TRUE(zv_open_download(state_, path, {.open_file = opener.name()}).has_value());
  auto call = opener.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->argv,
            (std::vector<std::string>{opener.name(), "url.dll,FileProtocolHandler", path}));
}

TEST_F(DownloadCommandsTest, ShowPassesOneSelectArgument) {
  const std::string path = record(make_file("a b/c d.txt"));
  StubProgram browser("zv-explorer", dir_);
  ASSERT_TRUE(zv_show_download(state_, path, {.browser = browser.name()}).has_value());
  auto call = browser.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->argv, (std::vector<std::string>{browser.name(), "/select,\"" + path + "\""}));
}

TEST_F(DownloadCommandsTest, DownloadsFolderIsOneArgument) {
  const std::string folder = path_of("Down loads") + "/";
  StubProgram browser("zv-explorer", dir_);
  ASSERT_TRUE(zv_open_downloads_folder(folder, {.browser = browser.name()}).has_value());
  auto call = browser.call();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->argv, (std::vector<std::string>{browser.name(), folder}));
}

}  // namespace
}  // namespace zv::downloads
