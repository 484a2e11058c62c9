/*
 * On Windows the record's first line is the raw command line and each later line is one argument,
 * in the order the stub wrote them.
 */
#include "test_support.h"

namespace zv::test {

StubCall parse_stub_record(std::vector<std::string> lines) {
  StubCall call;
  // An empty record gives an empty command line and no arguments; lines.begin() + 1 is valid only
  // once there is a first line.
  if (!lines.empty()) {
    call.command_line = std::move(lines.front());
    call.argv.assign(std::make_move_iterator(lines.begin() + 1),
                     std::make_move_iterator(lines.end()));
  }
  return call;
}

}  // namespace zv::test
