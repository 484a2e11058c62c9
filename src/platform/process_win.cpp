/*
 * Implements the Windows side of the process layer: the command line, executable path, working
 * folder and environment as UTF-8, and finding and starting other programs. Win32 text queries go
 * through grow-and-retry buffers because each call reports either the length written or the size
 * it needs. find_wide resolves a bare program name through the program's own folder, the system
 * folder, the Windows folder and then absolute PATH entries. start_program and start_held_program
 * both start the result through create_process, which gives the child inheritable copies of this
 * process's standard handles.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "base/utf.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/win32_win.h"

namespace zv::platform {
namespace {

constexpr std::string_view kNotFound = "program not found";

// Calls `get(buffer, size)`, which returns the length written or the size
// needed, until the text fits. Returns false when `get` reports 0.
template <typename Get>
bool read_system_text(std::wstring& out, Get get) {
  // A result smaller than the buffer is the length written without its NUL; otherwise it is the
  // size needed, so the buffer grows to it, or doubles when that is no larger. Example: a
  // 300-character current folder makes GetCurrentDirectoryW return 301 for the 260 buffer, and the
  // retry at 301 returns 300.
  out.assign(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = get(out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return false;
    if (n < out.size()) {
      out.resize(n);
      return true;
    }
    out.resize(n > out.size() ? n : out.size() * 2);
  }
}

std::expected<std::wstring, std::string> module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // GetModuleFileNameW reports truncation by returning the full buffer size, which gives no
    // needed length, so the buffer only doubles until the returned length is smaller.
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::unexpected(last_os_error_text());
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::wstring> wide_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    // Cleared first so a 0 result is judged by its own error rather than a stale one: only
    // ERROR_ENVVAR_NOT_FOUND means unset, and any other 0 is returned as empty text.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // When too small the call returns the size needed including the NUL, so one resize is normally
    // enough; the loop repeats if the variable grew in between.
    value.resize(n);
  }
}

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive with a root, or a network path: never relative to the working folder.
bool is_absolute_folder(std::wstring_view folder) {
  // C:\Tools and \\server\share count; C:Tools (relative to drive C's current folder) and \Tools
  // (relative to the current drive) do not.
  if (folder.size() >= 3 && folder[1] == L':' && is_sep(folder[2])) return true;
  return folder.size() >= 2 && is_sep(folder[0]) && is_sep(folder[1]);
}

bool is_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> in_folder(std::wstring folder, const std::wstring& name) {
  // An empty folder is refused, since joining would leave the bare name to be tested against the
  // working folder. Otherwise a separator is added when missing: C:\Windows and cmd.exe give
  // C:\Windows\cmd.exe, which counts only if it exists and is not a folder.
  if (folder.empty()) return std::nullopt;
  if (!is_sep(folder.back())) folder.push_back(L'\\');
  folder += name;
  if (is_file(folder)) return folder;
  return std::nullopt;
}

std::expected<std::wstring, std::string> find_wide(std::string_view program) {
  if (program.empty()) return std::unexpected(std::string(kNotFound));
  const std::wstring name = wide(program);
  // A name with a separator or drive colon is returned as given, without checking that it exists;
  // only bare names are searched.
  if (program.find_first_of("\\/:") != std::string_view::npos) return name;

  if (auto exe = module_path()) {
    size_t cut = exe->find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
      if (auto found = in_folder(exe->substr(0, cut + 1), name)) return *found;
    }
  }
  std::wstring folder;
  if (read_system_text(folder, [](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); })) {
    if (auto found = in_folder(folder, name)) return *found;
  }
  if (read_system_text(folder, [](wchar_t* b, DWORD n) { return GetWindowsDirectoryW(b, n); })) {
    if (auto found = in_folder(folder, name)) return *found;
  }
  // An unset PATH ends the search; an empty one yields a single empty entry, which is skipped.
  if (auto path = wide_variable(L"PATH")) {
    std::wstring_view rest = *path;
    while (true) {
      size_t end = rest.find(L';');
      std::wstring entry;
      // Quotes are dropped wherever they appear, so a quoted C:\Program Files\Tool entry is
      // searched without them.
      for (wchar_t c : rest.substr(0, end)) {
        if (c != L'"') entry.push_back(c);
      }
      // An empty or relative entry would search the working folder.
      if (is_absolute_folder(entry)) {
        if (auto found = in_folder(entry, name)) return *found;
      }
      if (end == std::wstring_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return std::unexpected(std::string(kNotFound));
}

// An inheritable copy of a standard handle, so that the started program can
// use it; the handle itself when it cannot be copied (or there is none).
HANDLE inheritable_std_handle(DWORD which, HANDLE& copy) {
  HANDLE h = GetStdHandle(which);
  // Reset first so the caller only ever closes a handle this function duplicated; a missing handle
  // is passed on with nothing to close.
  copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return h;
  if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  copy = nullptr;
  return h;
}

}  // namespace

std::vector<std::string> native_arguments() {
  const wchar_t* line = GetCommandLineW();
  // With no command line, the arguments are just the executable path, or one empty string if even
  // that cannot be read.
  if (line == nullptr || *line == L'\0') {
    auto exe = module_path();
    return {exe ? native_narrow(*exe) : std::string()};
  }
  return win_cmdline::split_command_line(native_narrow(line));
}

std::vector<std::string> arguments() {
  std::vector<std::string> args = native_arguments();
  for (std::string& arg : args) arg = native_text(arg);
  return args;
}

std::string native_text(std::string_view native) { return narrow(native_wide(native)); }

std::expected<std::string, std::string> executable_path() {
  auto path = module_path();
  if (!path) return std::unexpected(path.error());
  return narrow(*path);
}

std::expected<std::string, std::string> native_working_directory() {
  std::wstring folder;
  // The lambda swaps the arguments, since GetCurrentDirectoryW takes the size first and the buffer
  // second.
  if (!read_system_text(folder, [](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); })) {
    return std::unexpected(last_os_error_text());
  }
  return native_narrow(folder);
}

std::expected<std::string, std::string> working_directory() {
  auto folder = native_working_directory();
  if (!folder) return folder;
  return native_text(*folder);
}

std::optional<std::string> environment_variable(std::string_view name) {
  auto value = wide_variable(wide(name).c_str());
  if (!value) return std::nullopt;
  // wchar_t is UTF-16 on Windows, so the text is checked in place; a value that is not valid
  // UTF-16 is reported as unset rather than converted with replacements.
  std::u16string_view text(reinterpret_cast<const char16_t*>(value->data()), value->size());
  if (!is_valid_utf16(text)) return std::nullopt;
  return utf16_to_utf8(text);
}

std::expected<void, std::string> set_environment_variable(std::string_view name,
                                                          std::optional<std::string_view> value) {
  const std::wstring key = wide(name);
  // The C run time keeps a copy of its own for getenv; keep it in step.
  std::wstring assignment = key + L"=" + (value ? wide(*value) : std::wstring());
  // _wputenv with NAME= and nothing after removes the variable from the run time's copy, matching
  // the nullptr passed to SetEnvironmentVariableW for an absent value.
  _wputenv(assignment.c_str());
  const std::wstring text = value ? wide(*value) : std::wstring();
  if (!SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr)) {
    return std::unexpected(last_os_error_text());
  }
  return {};
}

void exit_process(int code) {
  // Flushes every C stdio output stream first so buffered output is written before ExitProcess
  // ends the process.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

std::expected<std::string, std::string> find_program(std::string_view program) {
  auto path = find_wide(program);
  if (!path) return std::unexpected(path.error());
  return narrow(*path);
}

namespace {

// CreateProcessW with the program's standard handles inherited.
std::expected<PROCESS_INFORMATION, std::string> create_process(const std::wstring& application,
                                                               std::wstring command_line,
                                                               DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // STARTF_USESTDHANDLES makes the child use the three handles below, which needs handle
  // inheritance on, hence TRUE in CreateProcessW.
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE copies[3];
  startup.hStdInput = inheritable_std_handle(STD_INPUT_HANDLE, copies[0]);
  startup.hStdOutput = inheritable_std_handle(STD_OUTPUT_HANDLE, copies[1]);
  startup.hStdError = inheritable_std_handle(STD_ERROR_HANDLE, copies[2]);

  PROCESS_INFORMATION info{};
  BOOL ok = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                           nullptr, nullptr, &startup, &info);
  // The error text is taken before the copies are closed, since CloseHandle could replace the last
  // error.
  std::string error = ok ? std::string() : last_os_error_text();
  // The child holds its own inherited copies, so this process's duplicates are closed whether or
  // not the start succeeded.
  for (HANDLE copy : copies) {
    if (copy != nullptr) CloseHandle(copy);
  }
  if (!ok) return std::unexpected(error);
  return info;
}

// Volume serial number plus file index name one file on its volume whatever path reaches it, so
// two handles can be compared for being the same file.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::expected<FileIdentity, std::string> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::unexpected(last_os_error_text());
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The file that the process was started from, as the system names it.
std::expected<FileIdentity, std::string> image_identity(HANDLE process) {
  std::wstring image(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(process, 0, image.data(), &n)) {
      image.resize(n);
      break;
    }
    // Only a too-small buffer is retried, and growth stops at 32768 characters; any other error is
    // returned.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || image.size() >= 32768) {
      return std::unexpected(last_os_error_text());
    }
    image.resize(image.size() * 2);
  }
  // Opened for attributes only and sharing everything, so the image of a running program can still
  // be opened.
  UniqueHandle file(CreateFileW(image.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_os_error_text());
  return identity_of(file.get());
}

}  // namespace

std::expected<std::optional<int>, std::string> start_program(const ProgramStart& start) {
  auto application = find_wide(start.program);
  if (!application) return std::unexpected(application.error());
  auto info =
      create_process(*application, wide(win_cmdline::build_command_line(start.program, start.args)),
                     start.creation_flags);
  if (!info) return std::unexpected(info.error());

  // The thread handle is not needed and is closed at once; the process handle stays open until the
  // wait is over. Without wait the result is an empty optional.
  CloseHandle(info->hThread);
  std::expected<std::optional<int>, std::string> result = std::optional<int>();
  if (start.wait) {
    DWORD code = 0;
    if (WaitForSingleObject(info->hProcess, INFINITE) == WAIT_FAILED ||
        !GetExitCodeProcess(info->hProcess, &code)) {
      result = std::unexpected(last_os_error_text());
    } else {
      result = std::optional<int>(static_cast<int>(code));
    }
  }
  CloseHandle(info->hProcess);
  return result;
}

// CreateProcessW looks its path up again: a link at the path, or a folder on
// the way renamed and put back with other contents, would start some other
// file. The final path from the handle has no link left in it, and the image
// check catches what still changed between that lookup and the start.
std::expected<void, std::string> start_held_program(const OpenedFile& file) {
  if (!file) return std::unexpected(os_error_text(ERROR_INVALID_HANDLE));
  // Taken from the open handle before anything else, so it names the file actually held, whatever
  // its path now points at.
  auto held = identity_of(reinterpret_cast<HANDLE>(file.native()));
  if (!held) return std::unexpected(held.error());
  auto path = final_path_of(file);
  if (!path) return std::unexpected(path.error());
  // The final path is what CreateProcessW starts, while the child's first argument is the path the
  // file was opened by. Suspended so nothing runs until the image is checked.
  auto info = create_process(wide(*path), wide(win_cmdline::build_command_line(file.path(), {})),
                             CREATE_SUSPENDED);
  if (!info) return std::unexpected(info.error());
  UniqueHandle process(info->hProcess);
  UniqueHandle thread(info->hThread);

  auto image = image_identity(process.get());
  std::string refusal;
  if (!image) {
    refusal = image.error();
  } else if (*image != *held) {
    refusal = std::string(kStartedImageNotHeld);
  } else if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    refusal = last_os_error_text();
  } else {
    return {};
  }
  // Ended before its first instruction, and gone before this returns.
  TerminateProcess(process.get(), 1);
  // The wait is bounded at 5000 milliseconds so a child that does not end promptly cannot hang
  // this call.
  WaitForSingleObject(process.get(), 5000);
  return std::unexpected(std::move(refusal));
}

}  // namespace zv::platform
