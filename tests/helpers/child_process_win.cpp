/*
 * Starts a test's child program through CreateProcessW, turning the UTF-8 or WTF-8 texts into wide
 * strings and quoting the arguments with win_cmdline. When an output file is given, the child's
 * standard input reads from NUL and its output and error both go to that file. The returned object
 * owns the process handle. Both wait and the destructor kill a child that is still running with
 * exit code 99 and then give it up to ten seconds to end. run_child is start followed by wait.
 */
#include <windows.h>

#include "base/utf.h"
#include "base/win_cmdline.h"
#include "child_process.h"
#include "platform/errors.h"

namespace zv::test {
namespace {

// WTF-8, so that a test can name a folder or pass an argument that is not
// valid Unicode; UTF-8 text reads as itself.
std::wstring wide(std::string_view text) {
  // On Windows wchar_t is 16 bits, so each UTF-16 unit is copied as one wide character.
  std::u16string units = wtf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // bInheritHandle is TRUE so the child can receive this handle through STARTUPINFO.
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             const std::string& cwd,
                                                             const std::string& output) {
  std::vector<win_cmdline::Argument> arguments;
  for (const std::string& arg : args) arguments.push_back(win_cmdline::Argument::ordinary(arg));
  std::wstring command_line = wide(win_cmdline::build_command_line(program, arguments));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE input = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    // STARTF_USESTDHANDLES takes all three standard handles, so input must be set too; the child
    // reads NUL as empty.
    input = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    out = inheritable(wide(output), GENERIC_WRITE, CREATE_ALWAYS);
    // If the output file cannot be opened, the NUL handle already opened is closed before the
    // error is returned.
    if (out == INVALID_HANDLE_VALUE) {
      std::string error = platform::last_os_error_text();
      if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
      return std::unexpected("cannot open " + output + ": " + error);
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = out;
  }
  PROCESS_INFORMATION info{};
  std::wstring folder = wide(cwd);
  // Handles are inherited only when redirecting; otherwise the child gets no inheritable handles
  // of this process.
  BOOL made = CreateProcessW(wide(program).c_str(), command_line.data(), nullptr, nullptr,
                             output.empty() ? FALSE : TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                             cwd.empty() ? nullptr : folder.c_str(), &startup, &info);
  // The error text is read before CloseHandle can overwrite the last error.
  std::string error = made ? "" : platform::last_os_error_text();
  // The parent's copies of the redirection handles are closed whether or not the start succeeded,
  // because the child holds its own inherited copies.
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!made) return std::unexpected("cannot start " + program + ": " + error);
  // Only the process handle is kept; the thread handle is not needed.
  CloseHandle(info.hThread);
  return ChildProcess(info.hProcess, info.dwProcessId);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(other.process_), pid_(other.pid_) {
  // A moved-from object has a null handle, so its destructor and wait do nothing.
  other.process_ = nullptr;
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  if (running()) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

bool ChildProcess::running() const {
  // A zero timeout only polls: WAIT_TIMEOUT means the process has not yet ended.
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::optional<std::uint32_t> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (process_ == nullptr) return std::nullopt;
  // Any result other than signalled, including a timeout or a failed wait, counts as not ended,
  // and the child is killed.
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 10000);
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

std::optional<std::uint32_t> run_child(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout, const std::string& cwd,
                                       const std::string& output) {
  auto child = ChildProcess::start(program, args, cwd, output);
  // A start failure loses its error text and reads the same as a timeout.
  if (!child) return std::nullopt;
  return child->wait(timeout);
}

}  // namespace zv::test
