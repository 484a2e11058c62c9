/*
 * Finds the extension of a file name and lower-cases it for comparison; extension_lower chains the
 * two, and both path flavours call it on their own file_name result.
 */
#include "base/path_name.h"

namespace zv::path_name {

std::optional<std::string_view> extension_of(std::string_view file_name) {
  if (file_name == "..") return std::nullopt;
  size_t dot = file_name.rfind('.');
  // dot == 0 rules out names such as ".profile"; "a." gives dot 1 and so the empty extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::string lower_for_compare(std::string_view extension) {
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A
  std::string out;
  out.reserve(extension.size());
  for (size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (extension.substr(i, kKelvin.size()) == kKelvin) {
      out.push_back('k');
      i += kKelvin.size() - 1;
    } else {
      // Every other byte, including those of other multi-byte characters, is copied unchanged.
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> extension_lower(std::string_view file_name) {
  if (file_name.empty()) return std::nullopt;
  auto extension = extension_of(file_name);
  if (!extension) return std::nullopt;
  return lower_for_compare(*extension);
}

}  // namespace zv::path_name
