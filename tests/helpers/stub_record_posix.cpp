/*
 * On the host the record is only the argument list, taken from argv or from
 * zv::platform::arguments(), and the console is always reported as shared.
 */
#include "platform/process.h"
#include "stub_record.h"

namespace zv::test {

std::vector<std::string> stub_record(int argc, char** argv, bool platform_split) {
  if (platform_split) return platform::arguments();
  return std::vector<std::string>(argv, argv + argc);
}

std::string stub_console() { return "shared"; }

}  // namespace zv::test
