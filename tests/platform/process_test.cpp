/*
 * Tests the process helpers: the program's own path, the working folder and arguments, environment
 * lookup, program search and start_program. Search order is checked: the test program's own folder
 * comes first, then PATH. The working folder is never searched, even through ".", empty or
 * relative PATH entries. Starts run InstalledStub copies of a stub program; with ZV_STUB_LOG set,
 * the stub logs the argv it got, which wait_for_stub_call reads back, and ZV_STUB_EXIT sets its
 * exit code. ScopedEnv and ScopedWorkingFolder restore the environment and the working folder when
 * their scope ends.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/native_path.h"
#include "test_support.h"

namespace zv::platform {
namespace {

using test::InstalledStub;
using test::ScopedEnv;
using test::ScratchDir;

// Runs the working folder change back at the end.
class ScopedWorkingFolder {
 public:
  // old_ is captured in the initializer, before the change, so the destructor goes back to the
  // folder that was current on entry.
  explicit ScopedWorkingFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(test::fs_path(folder));
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Reduces each Argument to its text, for comparing with the argv the stub logged.
std::vector<std::string> texts(const std::vector<Argument>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(a.text);
  return out;
}

TEST(Process, OwnPathAndWorkingFolder) {
  auto exe = executable_path();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  EXPECT_TRUE(is_regular_file(*exe));
  EXPECT_TRUE(native_path::file_name(*exe).starts_with("zv_platform_tests"));

  auto cwd = working_directory();
  ASSERT_TRUE(cwd.has_value()) << cwd.error();
  ScratchDir dir;
  ScopedWorkingFolder in(dir.text());
  // equivalent compares the folders themselves, not their spelling, so another path to the same
  // scratch folder still matches.
  EXPECT_TRUE(std::filesystem::equivalent(test::fs_path(working_directory().value()), dir.path()));

  auto args = arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("zv_platform_tests"), std::string::npos) << args[0];
}

TEST(Process, EnvironmentVariables) {
  const std::string name = test::unique_name("ZV_TEST_VAR");
  // unique_name gives a name no earlier run has set. An unset variable gives nullopt, which is
  // kept apart from the empty value checked at the end.
  EXPECT_EQ(environment_variable(name), std::nullopt);
  {
    // The value mixes non-ASCII UTF-8 bytes, a space and '=' to show that all of them come back
    // unchanged.
    ScopedEnv set(name,
                  "de\xC4\x9F"
                  "er =x");
    EXPECT_EQ(environment_variable(name),
              "de\xC4\x9F"
              "er =x");
  }
  EXPECT_EQ(environment_variable(name), std::nullopt);
  ScopedEnv empty(name, "");
  EXPECT_EQ(environment_variable(name), "") << "an empty value is a value";
}

TEST(Process, FindsProgramInOwnFolderFirst) {
  const std::string name = test::unique_name("zv-own", ".exe");
  // Before the stub is installed, the search must fail with exactly this text.
  EXPECT_EQ(find_program(name).error(), "program not found");
  InstalledStub stub(test::own_folder(), name);
  auto found = find_program(name);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_TRUE(native_path::equal(*found, stub.path())) << *found;

  // The same name on PATH loses against the own folder.
  ScratchDir dir;
  InstalledStub other(dir.text(), name);
  // PATH now names only the folder with the other copy, yet the copy in the own folder is still
  // the one found.
  ScopedEnv path("PATH", dir.text());
  EXPECT_TRUE(native_path::equal(find_program(name).value(), stub.path()));
}

TEST(Process, FindsProgramOnPath) {
  ScratchDir first, second;
  const std::string name = test::unique_name("zv-path", ".exe");
  InstalledStub stub(second.text(), name);
  // The character join puts between "a" and "b" tells the platform: a backslash means the ';' PATH
  // separator, anything else ':'.
  const char sep = native_path::join("a", "b")[1] == '\\' ? ';' : ':';
  ScopedEnv path("PATH", first.text() + sep + second.text());
  auto found = find_program(name);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_TRUE(native_path::equal(*found, stub.path())) << *found;
}

TEST(Process, NeverSearchesTheWorkingFolder) {
  ScratchDir dir;
  const std::string name = test::unique_name("zv-cwd", ".exe");
  InstalledStub stub(dir.text(), name);
  ScopedWorkingFolder in(dir.text());
  const char sep = native_path::join("a", "b")[1] == '\\' ? ';' : ':';
  // Empty and relative PATH entries would name the working folder.
  ScopedEnv path("PATH", std::string(".") + sep + sep + "sub");
  // start_program searches just as find_program does, so both must fail with the same text.
  auto started = start_program({.program = name, .wait = true});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "program not found");
  EXPECT_EQ(find_program(name).error(), "program not found");
}

TEST(Process, EmptyOrMissingProgram) {
  // An empty name fails in the search and never reaches the system.
  EXPECT_EQ(start_program({.program = ""}).error(), "program not found");
  ScratchDir dir;
  // A name with a folder is used as given; the system reports what is wrong.
  auto missing = start_program({.program = dir.file("missing.exe"), .wait = true});
  ASSERT_FALSE(missing.has_value());
  // Error 2 is the not-found code both of errno (ENOENT) and of Windows (ERROR_FILE_NOT_FOUND).
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
}

TEST(Process, WaitedStartGivesTheExitCode) {
  ScratchDir dir;
  InstalledStub stub(dir.text(), test::unique_name("zv-exit", ".exe"));
  ScopedEnv code("ZV_STUB_EXIT", "7");
  auto started = start_program({.program = stub.path(), .wait = true});
  ASSERT_TRUE(started.has_value()) << started.error();
  // A waited start holds the exit code in an optional; value_or(-1) makes a missing code show up
  // as -1 instead of a match.
  EXPECT_EQ(started->value_or(-1), 7);

  ScopedEnv zero("ZV_STUB_EXIT", "0");
  // Zero is checked as well, so a real exit code of 0 is not taken for a missing one.
  EXPECT_EQ(start_program({.program = stub.path(), .wait = true}).value(), 0);
}

TEST(Process, StartedProgramGetsItsArgumentsAndOurEnvironment) {
  ScratchDir dir;
  const std::string name = test::unique_name("zv-args", ".exe");
  InstalledStub stub(test::own_folder(), name);
  const std::string log = dir.file("log.txt");
  ScopedEnv log_env("ZV_STUB_LOG", log);
  ScopedEnv split("ZV_STUB_ARGS", "platform");
  // Each text tests quoting: spaces, an empty text, embedded quotes, a trailing backslash, a
  // trailing backslash after a space, non-ASCII UTF-8 and an option-like word. Each must arrive as
  // one unchanged argv element.
  const std::vector<Argument> args = {
      Argument::ordinary("url.dll,FileProtocolHandler"),
      Argument::ordinary("C:\\dir with space\\a b.pdf"),
      Argument::ordinary(""),
      Argument::ordinary("say \"hi\""),
      Argument::ordinary("tail\\"),
      Argument::ordinary("tail space\\"),
      Argument::ordinary("\xC3\xBC\xC4\x9F\xE2\x82\xAC \xF0\x9F\x98\x80"),
      Argument::ordinary("--action"),
  };
  auto started = start_program({.program = name, .args = args, .wait = true});
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(started->value_or(-1), 0);

  auto call = test::wait_for_stub_call(log);
  ASSERT_TRUE(call.has_value());
  ASSERT_FALSE(call->argv.empty());
  // argv[0] is the name as given to start_program, not the path the search resolved.
  EXPECT_EQ(call->argv[0], name) << "the program as it was named";
  EXPECT_EQ(std::vector<std::string>(call->argv.begin() + 1, call->argv.end()), texts(args));
}

TEST(Process, UnwaitedStartReturnsAtOnce) {
  ScratchDir dir;
  InstalledStub stub(dir.text(), test::unique_name("zv-nowait", ".exe"));
  const std::string log = dir.file("log.txt");
  ScopedEnv log_env("ZV_STUB_LOG", log);
  // Without .wait the call returns an empty optional at once; the stub's run is seen only through
  // its log.
  auto started = start_program({.program = stub.path(),
                                .args = {Argument::ordinary("x")},
                                .creation_flags = kCreateNoWindow});
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_FALSE(started->has_value());
  auto call = test::wait_for_stub_call(log);
  ASSERT_TRUE(call.has_value()) << "the stub never ran";
  EXPECT_EQ(call->argv.back(), "x");
}

}  // namespace
}  // namespace zv::platform
