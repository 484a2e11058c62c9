// The program's entry on the host, run as a process with an environment of
// its own: what a failed start and the command-line modes write to the
// standard streams, and the stack of the thread that builds the context.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with `args` and exactly `env`, its output in files.
Outcome run_program(const fs::path& scratch, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env) {
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  std::vector<std::string> argv_text = {ZV_ZENVORA_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  // Every case here ends within a second; a program still running after a
  // minute (a window opened) is stopped and the case fails.
  pid_t done = 0;
  for (int i = 0; pid > 0 && i < 600 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
    usleep(100 * 1000);
  }
  if (pid > 0 && done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (done == pid && WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  }
  outcome.out = read_all(out);
  outcome.err = read_all(err);
  return outcome;
}

// A home, XDG folders and a private runtime folder under `root`; no display.
std::map<std::string, std::string> private_env(const fs::path& root) {
  const fs::path home = root / "home", runtime = root / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  std::map<std::string, std::string> env = {
      {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"TMPDIR", root.string()},
      {"PATH", "/usr/bin:/bin"},
  };
  // The sanitizer build's runtime must come first; the preloaded shim may not.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    env["ASAN_OPTIONS"] = std::string(asan) + ":verify_asan_link_order=0";
  } else {
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  }
  if (const char* lsan = std::getenv("LSAN_OPTIONS")) env["LSAN_OPTIONS"] = lsan;
  return env;
}

constexpr std::string_view kFatalPrefix = "Zenvora başlatılamadı: ";

// Without a display the event loop cannot be made: the build fails, and the
// start says so on the standard error stream alone, with its prefix.
TEST(ProgramEntry, FailedBuildWritesItsMessageToStandardErrorAlone) {
  test::ScratchDir dir;
  auto env = private_env(dir.path());
  Outcome run = run_program(dir.path(), {}, env);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.exit_code, -1) << "the program did not end by itself";
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(kFatalPrefix)) << run.err;
  EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
}

// No runtime folder, and the folder of the user's cache that takes its place
// open to others: the single-instance mechanism cannot start, so the build
// fails after the event loop exists.
TEST(ProgramEntry, UnusableSocketFolderFailsTheStartWithItsPrefix) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X server (DISPLAY)";
  test::ScratchDir dir;
  auto env = private_env(dir.path());
  env["DISPLAY"] = display;
  env.erase("XDG_RUNTIME_DIR");
  const fs::path folder = fs::path(env["XDG_CACHE_HOME"]) / "zv-runtime";
  fs::create_directories(folder);
  fs::permissions(folder,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  Outcome run = run_program(dir.path(), {}, env);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.exit_code, -1) << "the program did not end by itself";
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(kFatalPrefix)) << run.err;
  EXPECT_NE(run.err.find(folder.string() + " is not a private folder of this user"),
            std::string::npos)
      << run.err;
}

// The modes end the process without a word on either stream, whatever
// their outcome; a display is not needed, so none is given (an ordinary
// start would fail loudly).
TEST(ProgramEntry, CommandLineModesWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool store_blocked;  // a file where the registry store's folder belongs
    int exit_code;
  };
  const Case cases[] = {
      {"register", {"--register-shell"}, false, 0},
      {"register fails", {"--register-shell"}, true, 1},
      {"unregister", {"--unregister-shell", "a.pdf"}, false, 0},
      {"unregister fails", {"--unregister-shell"}, true, 0},
      {"both", {"--unregister-shell", "--register-shell"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    auto env = private_env(dir.path());
    fs::create_directories(env["XDG_CONFIG_HOME"]);
    if (c.store_blocked) {
      std::ofstream(fs::path(env["XDG_CONFIG_HOME"]) / "zenvora-registry") << "not a folder";
    }
    Outcome run = run_program(dir.path(), c.args, env);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

// The context is built on a thread of its own with a stack of 8 MiB: the
// first thread that the program's own code starts (the engine's libraries
// start threads of their own). The shim records each thread's attributes.
TEST(ProgramEntry, StartupThreadHasAStackOfEightMebibytes) {
  test::ScratchDir dir;
  auto env = private_env(dir.path());
  const fs::path log = dir.path() / "threads";
  env["ZV_TEST_THREAD_LOG"] = log.string();
  env["LD_PRELOAD"] = ZV_THREAD_STACK_SHIM;
  Outcome run = run_program(dir.path(), {}, env);
  // No display: the start fails, after the context was built.
  EXPECT_TRUE(run.err.starts_with(kFatalPrefix)) << run.err;
  const std::string program = fs::canonical(ZV_ZENVORA_EXE).string();
  std::istringstream threads(read_all(log));
  std::optional<std::string> first;
  for (std::string line; std::getline(threads, line);) {
    auto space = line.find(' ');
    if (space != std::string::npos && fs::path(line.substr(space + 1)) == program) {
      first = line.substr(0, space);
      break;
    }
  }
  ASSERT_TRUE(first) << "no thread of the program's own code; threads:\n" << read_all(log);
  EXPECT_EQ(*first, "8388608");
}

}  // namespace
}  // namespace zv::platform
