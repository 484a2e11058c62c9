/*
 * On the host a stub record is only argv, so every line becomes an argument and the command line
 * stays empty.
 */
#include "test_support.h"

namespace zv::test {

StubCall parse_stub_record(std::vector<std::string> lines) {
  return StubCall{{}, std::move(lines)};
}

}  // namespace zv::test
