/*
 * Trims trailing white space from the message and appends the code: "Access is denied.\r\n" with
 * code 5 gives "Access is denied. (os error 5)".
 */
#include "base/error_text.h"

namespace zv {

std::string format_os_error(std::string_view message, long long code) {
  size_t end = message.size();
  while (end > 0) {
    char c = message[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') break;
    --end;
  }
  std::string out(message.substr(0, end));
  out += " (os error ";
  out += std::to_string(code);
  out += ')';
  return out;
}

}  // namespace zv
