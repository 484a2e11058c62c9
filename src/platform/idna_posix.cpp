/*
 * Converts a domain to ASCII with libidn2's non-transitional mapping; any libidn2 failure gives no
 * value.
 */
#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "platform/idna.h"

namespace zv::platform {

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // A NUL inside would silently cut the C string that libidn2 reads.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(domain);
  char* output = nullptr;
  if (idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL) != IDN2_OK) {
    return std::nullopt;
  }
  std::unique_ptr<char, decltype(&std::free)> owned(output, &std::free);
  return std::string(output);
}

}  // namespace zv::platform
