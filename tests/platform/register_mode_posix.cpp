// The program's own --register-shell mode on the host, run as a process: its
// exit code tells whether the menu was registered, 0, or exactly 1 when the
// registration failed.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/process.h"
#include "test_support.h"

namespace zv::platform {
namespace {

TEST(RegisterShellMode, ExitCodeIsZeroOnSuccessAndOneOnFailure) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    bool store_blocked;  // a file where the registry store's folder belongs
    int exit_code;
  };
  const Case cases[] = {
      {"registered", false, 0},
      {"store cannot be written", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = dir.path() / c.name;
    std::filesystem::create_directories(config);
    if (c.store_blocked) std::ofstream(config / "zenvora-registry") << "not a folder";
    test::ScopedEnv env("XDG_CONFIG_HOME", config.string());
    auto run = start_program({ZV_ZENVORA_EXE, {Argument::ordinary("--register-shell")}, 0, true});
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->has_value());
    EXPECT_EQ(**run, c.exit_code);
  }
}

}  // namespace
}  // namespace zv::platform
