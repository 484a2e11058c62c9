// The host stand-ins for explorer.exe and rundll32.exe hand the desktop's
// opener (xdg-open) the right target.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

namespace zv {
namespace {

// Puts a fake xdg-open first on PATH. It writes its first argument into the file "opened", which
// run then reads back.
class HostStandIns : public testing::Test {
 protected:
  void SetUp() override {
    // An opener that writes down what it was asked to open.
    std::string opener = dir_.file("xdg-open");
    // printf '%s' writes the argument without a newline, so the comparison is exact.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << dir_.file("opened") << "\"\n";
    // Sets the permissions to owner read, write and execute only, which makes the script runnable.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    path_ = std::make_unique<test::ScopedEnv>(
        "PATH", dir_.text() + ":" + platform::environment_variable("PATH").value_or(""));
  }
  std::string run(const char* standin, std::vector<platform::Argument> args) {
    platform::ProgramStart start{std::string(ZV_SOURCE_DIR) + "/resources/host/" + standin,
                                 std::move(args), 0, true};
    auto code = platform::start_program(start);
    EXPECT_TRUE(code.has_value()) << code.error();
    return platform::read_file(dir_.file("opened")).value_or("(nothing)");
  }
  test::ScratchDir dir_;
  std::unique_ptr<test::ScopedEnv> path_;
};

TEST_F(HostStandIns, ExplorerShowsTheSelectedFilesFolderOrOpensAFolder) {
  using platform::Argument;
  // "/select," with a quoted file path must open the folder containing that file, here "/srv/a b".
  EXPECT_EQ(run("explorer.exe", {Argument::raw("/select,\"/srv/a b/c.pdf\"")}), "/srv/a b");
  EXPECT_EQ(run("explorer.exe", {Argument::ordinary("/home/u/Downloads")}), "/home/u/Downloads");
}

TEST_F(HostStandIns, Rundll32OpensTheFile) {
  using platform::Argument;
  EXPECT_EQ(run("rundll32.exe", {Argument::ordinary("url.dll,FileProtocolHandler"),
                                 Argument::ordinary("/srv/a b/c.pdf")}),
            "/srv/a b/c.pdf");
}

}  // namespace
}  // namespace zv
