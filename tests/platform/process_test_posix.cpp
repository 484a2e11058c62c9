/*
 * POSIX-only checks of starting and searching. Raw and ordinary arguments both reach argv byte for
 * byte. A child ended by signal N reports 128 + N. The PATH search skips files that cannot run.
 * Environment values that are not valid UTF-8 read as absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

namespace zv::platform {
namespace {

TEST(ProcessPosix, ArgvElementsArriveUnchanged) {
  test::ScratchDir dir;
  test::InstalledStub stub(dir.text(), "explorer.exe");
  const std::string log = dir.file("log.txt");
  test::ScopedEnv log_env("ZV_STUB_LOG", log);
  // The raw text keeps its quotes and comma in argv, and an empty raw argument still arrives as
  // its own empty element.
  auto started = start_program({.program = stub.path(),
                                .args = {Argument::raw("/select,\"/a b/c.txt\""),
                                         Argument::ordinary("two words"), Argument::raw("")},
                                .wait = true});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto call = test::wait_for_stub_call(log);
  ASSERT_TRUE(call.has_value());
  // argv[0] here is the stub's full path, since the program was started by that path.
  EXPECT_EQ(call->argv,
            (std::vector<std::string>{stub.path(), "/select,\"/a b/c.txt\"", "two words", ""}));
}

TEST(ProcessPosix, SignalEndIsReportedAsShellsDo) {
  auto started =
      start_program({.program = "sh",
                     .args = {Argument::ordinary("-c"), Argument::ordinary("kill -9 $$")},
                     .wait = true});
  ASSERT_TRUE(started.has_value()) << started.error();
  // The shell kills itself with signal 9 (SIGKILL), so the reported code is 128 + 9 = 137.
  EXPECT_EQ(started->value_or(-1), 128 + 9);
}

TEST(ProcessPosix, FilesThatCannotRunAreSkippedInTheSearch) {
  test::ScratchDir first, second;
  const std::string name = test::unique_name("zv-noexec");
  // The first folder holds the name as a file without execute permission (0644), the second as a
  // directory; neither can run, so the search finds nothing.
  ASSERT_TRUE(write_file(first.file(name), "#!/bin/sh\n").has_value());
  chmod(first.file(name).c_str(), 0644);
  ASSERT_TRUE(create_directories(second.file(name)).has_value());
  test::ScopedEnv path("PATH", first.text() + ":" + second.text());
  EXPECT_EQ(find_program(name).error(), "program not found");
}

TEST(ProcessPosix, InvalidUnicodeEnvironmentValueIsNone) {
  const std::string name = test::unique_name("ZV_TEST_BAD");
  // 0xFF never occurs in UTF-8, so the value cannot be decoded and must read as nullopt.
  ASSERT_EQ(setenv(name.c_str(), "a\xFF", 1), 0);
  EXPECT_EQ(environment_variable(name), std::nullopt);
  unsetenv(name.c_str());
}

}  // namespace
}  // namespace zv::platform
