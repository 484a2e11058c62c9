// The part of the top-level window service that both targets build.
#include "platform/top_windows.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace zv::platform {
namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

unsigned xft_dpi_from_resources(std::string_view resources) {
  unsigned dpi = 0;
  while (!resources.empty()) {
    const auto end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string value(trim(line.substr(colon + 1)));
    char* rest = nullptr;
    const double number = std::strtod(value.c_str(), &rest);
    // Like the resource database, a later line for the same name wins.
    if (value.empty() || *rest != '\0' || !(number >= 0.5) || number > 1e6) {
      dpi = 0;
    } else {
      dpi = static_cast<unsigned>(std::lround(number));
    }
  }
  return dpi;
}

}  // namespace zv::platform
