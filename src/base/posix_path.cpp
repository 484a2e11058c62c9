/*
 * Splits POSIX path texts into typed components and compares, hashes and names paths by those
 * components rather than by raw text. components() drops empty parts and inner "." parts, so
 * "a//b/./" and "a/b" give the same list. equal() and hash() both read only the kinds and the
 * texts of normal components, which keeps the hash consistent with equality.
 */
#include "base/posix_path.h"

#include <functional>
#include <vector>

#include "base/path_name.h"

namespace zv::posix_path {
namespace {

enum class Kind : char { root, cur_dir, parent_dir, normal };

struct Component {
  Kind kind;
  std::string_view text;
};

std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  const bool root = !s.empty() && s[0] == '/';
  if (root) {
    out.push_back({Kind::root, s.substr(0, 1)});
  } else if (!s.empty() && s[0] == '.' && (s.size() == 1 || s[1] == '/')) {
    // A leading "." is kept: "./a" is not "a".
    out.push_back({Kind::cur_dir, s.substr(0, 1)});
    // What remains starts with "/" or is empty, and the loop below drops the empty first part that
    // this leaves.
    s.remove_prefix(1);
  }
  size_t start = 0;
  // The <= lets the text after the last separator, possibly empty, be read; start then steps past
  // the end and the loop stops.
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view part = s.substr(start, end - start);
    if (part == "..") {
      out.push_back({Kind::parent_dir, part});
    } else if (!part.empty() && part != ".") {
      out.push_back({Kind::normal, part});
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string join(std::string_view folder, std::string_view arg) {
  if (!arg.empty() && arg[0] == '/') return std::string(arg);
  std::string out(folder);
  if (!folder.empty() && folder.back() != '/') out.push_back('/');
  out += arg;
  return out;
}

bool equal(std::string_view a, std::string_view b) {
  const auto ca = components(a);
  const auto cb = components(b);
  if (ca.size() != cb.size()) return false;
  for (size_t i = 0; i < ca.size(); ++i) {
    if (ca[i].kind != cb[i].kind) return false;
    if (ca[i].kind == Kind::normal && ca[i].text != cb[i].text) return false;
  }
  return true;
}

std::size_t hash(std::string_view path) {
  std::string key;
  for (const Component& c : components(path)) {
    // Each component becomes a kind byte, its text for normal ones, and a NUL that keeps component
    // boundaries apart in the key.
    key.push_back(static_cast<char>(c.kind));
    if (c.kind == Kind::normal) key += c.text;
    key.push_back('\0');
  }
  return std::hash<std::string>{}(key);
}

std::string_view file_name(std::string_view path) {
  const auto c = components(path);
  // A path ending in "..", a lone "/" or a leading "." ends in a non-normal component and yields
  // the empty name.
  if (c.empty() || c.back().kind != Kind::normal) return {};
  return c.back().text;
}

std::optional<std::string> extension_lower(std::string_view path) {
  return path_name::extension_lower(file_name(path));
}

std::vector<std::string> open_extensions(std::string_view path) {
  std::vector<std::string> out;
  if (auto extension = extension_lower(path)) out.push_back(std::move(*extension));
  return out;
}

}  // namespace zv::posix_path
