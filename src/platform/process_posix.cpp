/*
 * Reads arguments from /proc/self/cmdline and the executable path from /proc/self/exe as raw
 * bytes, and utf8_lossy turns them into text for the non-native calls. find_program resolves a
 * bare name first in the executable's own folder, then in each absolute PATH entry. start_program
 * launches the resolved path with posix_spawn. It then either waits for the exit status or leaves
 * a detached thread to reap the child.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/utf.h"
#include "platform/errors.h"
#include "platform/process.h"

extern char** environ;

namespace zv::platform {
namespace {

constexpr std::string_view kNotFound = "program not found";

// readlink neither NUL-terminates nor signals truncation, so a result that fills the whole buffer
// may be cut short; the buffer then doubles, PATH_MAX to twice that, until the length is strictly
// smaller.
std::expected<std::string, std::string> raw_executable_path() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(last_os_error_text());
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// stat follows links, so a symlink to a regular executable file counts; access checks X_OK against
// the real user and group.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A trailing slash is not doubled: "/usr/bin/" and "/usr/bin" with "ls" both give "/usr/bin/ls".
std::string in_folder(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

}  // namespace

std::vector<std::string> native_arguments() {
  std::vector<std::string> args;
  // O_CLOEXEC keeps the descriptor out of programs another thread spawns meanwhile; if the file
  // cannot be opened, the list is simply empty.
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  // Every argument ends in a NUL.
  size_t start = 0;
  // A last argument without its NUL is still taken whole; "a\0\0b\0" gives "a", "", "b".
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.emplace_back(std::string_view(bytes).substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::vector<std::string> arguments() {
  std::vector<std::string> args = native_arguments();
  for (std::string& arg : args) arg = native_text(arg);
  return args;
}

std::string native_text(std::string_view native) { return utf8_lossy(native); }

std::expected<std::string, std::string> executable_path() {
  auto path = raw_executable_path();
  if (!path) return path;
  return utf8_lossy(*path);
}

std::expected<std::string, std::string> native_working_directory() {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return std::unexpected(last_os_error_text());
  std::string out = cwd;
  std::free(cwd);
  return out;
}

std::expected<std::string, std::string> working_directory() {
  auto folder = native_working_directory();
  if (!folder) return folder;
  return native_text(*folder);
}

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::expected<void, std::string> set_environment_variable(std::string_view name,
                                                          std::optional<std::string_view> value) {
  const std::string key(name);
  int rc = value ? setenv(key.c_str(), std::string(*value).c_str(), 1) : unsetenv(key.c_str());
  if (rc != 0) return std::unexpected(last_os_error_text());
  return {};
}

void exit_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

std::expected<std::string, std::string> find_program(std::string_view program) {
  if (program.empty()) return std::unexpected(std::string(kNotFound));
  // Any slash, even in "./x", makes the name a path used as given, relative to the working folder.
  if (program.find('/') != std::string_view::npos) return std::string(program);

  if (auto exe = raw_executable_path()) {
    // rfind plus one keeps the trailing slash, so "/opt/zv/zv" gives the folder "/opt/zv/".
    std::string candidate = in_folder(exe->substr(0, exe->rfind('/') + 1), program);
    if (is_executable_file(candidate)) return candidate;
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    // Splitting on ':' visits every entry including the last; "/bin::/usr/bin" checks /bin and
    // /usr/bin and skips the empty middle one.
    while (true) {
      size_t end = rest.find(':');
      std::string_view folder = rest.substr(0, end);
      // An empty or relative entry would search the working folder.
      if (!folder.empty() && folder[0] == '/') {
        std::string candidate = in_folder(folder, program);
        if (is_executable_file(candidate)) return candidate;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return std::unexpected(std::string(kNotFound));
}

// The host's hold cannot keep the file from being replaced, so there is
// nothing to confirm beyond the start itself.
std::expected<void, std::string> start_held_program(const OpenedFile& file) {
  auto started = start_program({.program = file.path()});
  if (!started) return std::unexpected(started.error());
  return {};
}

std::expected<std::optional<int>, std::string> start_program(const ProgramStart& start) {
  auto path = find_program(start.program);
  if (!path) return std::unexpected(path.error());

  std::vector<std::string> texts;
  texts.reserve(start.args.size() + 1);
  // argv[0] is the name as the caller gave it, not the resolved path, as a shell would pass it.
  texts.push_back(start.program);
  for (const Argument& arg : start.args) texts.push_back(arg.text);
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns its error code instead of setting errno, so that code is turned into text
  // directly.
  int rc = posix_spawn(&pid, path->c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(errno_text(rc));

  if (!start.wait) {
    // Nobody asks how it ends, but it must not linger as a zombie.
    std::thread([pid] {
      int ignored;
      while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return std::optional<int>();
  }
  int status = 0;
  // EINTR is retried so that a signal arriving during the wait does not lose the child's status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_os_error_text());
  }
  if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
  // A child killed by SIGKILL, signal 9, is reported as 137.
  if (WIFSIGNALED(status)) return std::optional<int>(128 + WTERMSIG(status));
  return std::optional<int>(status);
}

}  // namespace zv::platform
