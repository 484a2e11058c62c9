/*
 * Converts a domain to ASCII with IdnToAscii in two calls: the first learns the output length, the
 * second fills a buffer of exactly that length.
 */
#include <windows.h>

#include "platform/idna.h"
#include "platform/win32_win.h"

namespace zv::platform {

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (domain.empty() || domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::wstring input = wide(domain);
  const int length = IdnToAscii(0, input.data(), static_cast<int>(input.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring output(static_cast<size_t>(length), L'\0');
  // A count other than the first call's length, zero included, gives no value.
  if (IdnToAscii(0, input.data(), static_cast<int>(input.size()), output.data(), length) !=
      length) {
    return std::nullopt;
  }
  return narrow(output);
}

}  // namespace zv::platform
