/*
 * Windows-only checks of start_program and find_program. They cover the exact command line built
 * from ordinary and raw arguments, the search order (own folder, system folder, Windows folder,
 * PATH) and the rejection of drive-relative PATH entries. They also check environment values that
 * are not valid UTF-16, and that every start closes its process and thread handles. For the handle
 * count, ImportHook replaces CreateProcessW and CloseHandle in the program's imports. Under
 * handles_lock, the replacements add the handles of each successful creation to handles_open and
 * remove each handle that is closed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "base/utf.h"
#include "import_hook_win.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "test_support.h"

namespace zv::platform {
namespace {

using test::ImportHook;

// n is the length the call wrote, without the terminator; those UTF-16 units are converted to
// UTF-8.
std::string system_folder(UINT (*get)(wchar_t*, UINT)) {
  wchar_t buffer[MAX_PATH];
  UINT n = get(buffer, MAX_PATH);
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<char16_t*>(buffer), n));
}

// These wrappers give the WINAPI functions the plain function-pointer type that system_folder
// takes.
UINT system_directory(wchar_t* b, UINT n) { return GetSystemDirectoryW(b, n); }
UINT windows_directory(wchar_t* b, UINT n) { return GetWindowsDirectoryW(b, n); }

TEST(ProcessWin, ExactCommandLineReachesTheProgram) {
  test::ScratchDir dir;
  const std::string name = test::unique_name("zv-line", ".exe");
  test::InstalledStub stub(test::own_folder(), name);
  const std::string log = dir.file("log.txt");
  test::ScopedEnv log_env("ZV_STUB_LOG", log);
  auto started = start_program(
      {.program = name,
       .args = {Argument::ordinary("a b"), Argument::ordinary(""), Argument::ordinary("x\"y"),
                Argument::ordinary("tail\\"), Argument::ordinary("c:\\dir with space\\"),
                Argument::raw("/select,\"C:\\a b\\c.txt\"")},
       .creation_flags = kCreateNoWindow,
       .wait = true});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto call = test::wait_for_stub_call(log);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->command_line, "\"" + name +
                                    R"(" "a b" "" x\"y tail\ "c:\dir with space\\" )"
                                    R"(/select,"C:\a b\c.txt")");
  // Parsing the line consumes the raw argument's quotes, giving /select,C:\a b\c.txt.
  EXPECT_EQ(call->argv,
            (std::vector<std::string>{name, "a b", "", "x\"y", "tail\\", "c:\\dir with space\\",
                                      "/select,C:\\a b\\c.txt"}));
}

TEST(ProcessWin, SearchOrderOwnSystemWindowsPath) {
  const std::string name = test::unique_name("zv-order", ".exe");
  const std::string system = native_path::join(system_folder(system_directory), name);
  const std::string windows = native_path::join(system_folder(windows_directory), name);
  test::ScratchDir path_dir;
  test::InstalledStub on_path(path_dir.text(), name);
  // The missing first entry is passed over, and the copy on PATH is found.
  test::ScopedEnv path("PATH", "C:\\zv-missing;" + path_dir.text());
  EXPECT_TRUE(native_path::equal(find_program(name).value(), on_path.path()));

  std::optional<test::InstalledStub> in_windows, in_system;
  try {
    // Copies are added from the lowest rank up; each one must win over all the copies placed
    // before it.
    in_windows.emplace(system_folder(windows_directory), name);
    EXPECT_TRUE(native_path::equal(find_program(name).value(), windows));
    in_system.emplace(system_folder(system_directory), name);
  } catch (const std::filesystem::filesystem_error& e) {
    // Copying into the system folders throws filesystem_error where writing there is not allowed,
    // and the test is then skipped.
    GTEST_SKIP() << "the system folders are not writable here: " << e.what();
  }
  EXPECT_TRUE(native_path::equal(find_program(name).value(), system));

  test::InstalledStub own(test::own_folder(), name);
  EXPECT_TRUE(native_path::equal(find_program(name).value(), own.path()));
  // And the found program is what runs.
  EXPECT_EQ(start_program({.program = name, .wait = true}).value(), 0);
}

TEST(ProcessWin, SystemProgramsAreFoundInTheSystemFolder) {
  auto found = find_program("cmd.exe");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_TRUE(
      native_path::equal(*found, native_path::join(system_folder(system_directory), "cmd.exe")));
}

TEST(ProcessWin, EnvironmentValueWithLoneSurrogateIsNone) {
  const std::string name = test::unique_name("ZV_TEST_BAD");
  std::u16string wide_name = utf8_to_utf16(name);
  // 0xD800 is a high surrogate with no low surrogate after it, so the value is not valid UTF-16
  // and must read as nullopt.
  const wchar_t bad[] = {L'a', 0xD800, 0};
  ASSERT_TRUE(SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide_name.c_str()), bad));
  EXPECT_EQ(environment_variable(name), std::nullopt);
  // A null value removes the variable again.
  SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide_name.c_str()), nullptr);
}

// A PATH entry with a drive and no root ("Z:", "Z:sub") names a folder
// relative to that drive's working folder: a search through it would find
// programs in the working folder, which is never searched.
TEST(ProcessWin, DriveRelativePathEntriesAreNeverSearched) {
  test::ScratchDir dir;
  const std::string name = test::unique_name("zv-drive-relative", ".exe");
  test::InstalledStub here(dir.text(), name);
  ASSERT_TRUE(create_directories(dir.file("sub")));
  test::InstalledStub below(dir.file("sub"), name);
  wchar_t old_folder[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, old_folder), 0u);
  const std::u16string folder = utf8_to_utf16(dir.text());
  ASSERT_TRUE(SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str())));
  const std::string drive = dir.text().substr(0, 2);  // "Z:"
  // Each entry resolves against the working folder of drive dir, where one copy lies, or against
  // its sub folder, where the other lies. A find through any of them is a failure.
  const std::string entries[] = {drive, drive + "sub", drive + ".", "sub", "."};
  for (const std::string& entry : entries) {
    test::ScopedEnv path("PATH", entry);
    auto found = find_program(name);
    if (found) {
      ADD_FAILURE() << entry << " found " << *found;
    } else {
      EXPECT_EQ(found.error(), "program not found") << entry;
    }
  }
  SetCurrentDirectoryW(old_folder);
}

// The handles that process creation hands out and which of them are closed,
// watched through the program's own imports (Wine counts no handles).
std::mutex handles_lock;
// Handles from successful CreateProcessW calls that have not yet been passed to CloseHandle.
std::set<HANDLE> handles_open;
// The replacements are plain functions with no context, so they reach the real functions through
// these pointers.
ImportHook* create_hook = nullptr;
ImportHook* close_hook = nullptr;

BOOL WINAPI record_create(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process,
                          LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags,
                          LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                          LPPROCESS_INFORMATION info) {
  // The real CreateProcessW runs first; both handles are recorded only when it succeeds, because
  // only then is info filled.
  BOOL ok = reinterpret_cast<decltype(&CreateProcessW)>(create_hook->original())(
      application, command_line, process, thread, inherit, flags, environment, folder, startup,
      info);
  if (ok) {
    std::lock_guard lock(handles_lock);
    handles_open.insert(info->hProcess);
    handles_open.insert(info->hThread);
  }
  return ok;
}

BOOL WINAPI record_close(HANDLE handle) {
  {
    std::lock_guard lock(handles_lock);
    // The handle is removed from the set before the real close, while it still names the process
    // or thread it was recorded for; handles that were never recorded are ignored.
    handles_open.erase(handle);
  }
  return reinterpret_cast<decltype(&CloseHandle)>(close_hook->original())(handle);
}

// Every start, waited for or not, closes the process and thread handles it got.
TEST(ProcessWin, StartsLeaveNoHandlesOpen) {
  const std::string name = test::unique_name("zv-handles", ".exe");
  test::InstalledStub stub(test::own_folder(), name);
  ImportHook create("kernel32.dll", "CreateProcessW", reinterpret_cast<void*>(&record_create));
  ImportHook close("kernel32.dll", "CloseHandle", reinterpret_cast<void*>(&record_close));
  // Without both hooks in place the count below would prove nothing.
  ASSERT_TRUE(create.active() && close.active());
  // The pointers are set before any start, since the replacements call through them.
  create_hook = &create;
  close_hook = &close;
  // Five unwaited and five waited starts, each of which must close the two handles it got.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(start_program({.program = name, .creation_flags = kCreateNoWindow}));
    EXPECT_TRUE(start_program({.program = name, .wait = true}));
  }
  std::size_t left_open = 0;
  {
    std::lock_guard lock(handles_lock);
    left_open = handles_open.size();
  }
  // The count is read right after the last start, with no waiting for the unwaited children, so
  // those starts must also have closed their handles before returning.
  EXPECT_EQ(left_open, 0u) << "handles left open";
}

}  // namespace
}  // namespace zv::platform
