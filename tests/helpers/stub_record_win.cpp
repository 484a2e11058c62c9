/*
 * Builds the stub's Windows record: the raw command line from GetCommandLineW as UTF-8, followed
 * by the arguments either as CommandLineToArgvW splits that same line or as
 * zv::platform::arguments() returns them. It also judges from the console's process list and
 * window whether the stub got a console of its own.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "base/utf.h"
#include "platform/process.h"
#include "stub_record.h"

namespace zv::test {
namespace {

std::string narrow(const wchar_t* text) {
  return utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
}

}  // namespace

std::vector<std::string> stub_record(int, char**, bool platform_split) {
  const wchar_t* line = GetCommandLineW();
  std::vector<std::string> lines{narrow(line)};
  if (platform_split) {
    for (std::string& arg : platform::arguments()) lines.push_back(std::move(arg));
    return lines;
  }
  int count = 0;
  // CommandLineToArgvW returns null on failure, and the record then holds only the raw line.
  if (wchar_t** args = CommandLineToArgvW(line, &count)) {
    for (int i = 0; i < count; ++i) lines.push_back(narrow(args[i]));
    LocalFree(args);
  }
  return lines;
}

std::string stub_console() {
  DWORD processes[4];
  // The return value is the count of attached processes even when it exceeds the room for 4, so 1
  // means the stub alone uses the console; 0, a failure, gives "shared".
  const DWORD count = GetConsoleProcessList(processes, 4);
  return count == 1 && GetConsoleWindow() == nullptr ? "own" : "shared";
}

}  // namespace zv::test
