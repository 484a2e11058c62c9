// A stand-in for the programs Zenvora starts (explorer.exe, rundll32.exe,
// curl.exe, a browser). It records how it was started and ends:
//   ZV_STUB_LOG   file to append the record to, one text a line: on windows
//                 the raw command line, then each argument as the system
//                 splits it; on the host each argv element. The file is
//                 replaced in one step, so a reader never sees half a record.
//   ZV_STUB_ARGS  "platform": record zv::platform::arguments() instead.
//   ZV_STUB_EXIT  exit code (default 0).
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "stub_record.h"

int main(int argc, char** argv) {
  using namespace zv::platform;
  const bool platform_split = environment_variable("ZV_STUB_ARGS") == "platform";
  if (auto log = environment_variable("ZV_STUB_LOG")) {
    std::string text = read_file(*log).value_or(std::string());
    for (const std::string& line : zv::test::stub_record(argc, argv, platform_split)) {
      text += line;
      text += '\n';
    }
    (void)write_file_atomically(*log, text);
  }
  auto code = environment_variable("ZV_STUB_EXIT");
  exit_process(code ? std::atoi(code->c_str()) : 0);
}
