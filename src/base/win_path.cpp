/*
 * Parses Windows path texts into a prefix (disk, UNC, device or one of the verbatim forms), an
 * optional root and typed components, and answers join, equality, hashing and file-name queries
 * from that parse. parse_prefix fills the prefix fields, parse adds the root and components, and
 * every public function parses its inputs afresh. Verbatim paths take only backslash as a
 * separator and keep "." components; other paths accept both slashes and drop inner ".".
 * open_extensions also collects the extension of each colon-separated piece of the file name.
 */
#include "base/win_path.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "base/path_name.h"

namespace zv::win_path {
namespace {

enum class PrefixKind : char {
  none,
  verbatim,       // \\?\name
  verbatim_unc,   // \\?\UNC\server\share
  verbatim_disk,  // \\?\C:\ .
  device,         // \\.\name
  unc,            // \\server\share
  disk,           // C:
};

enum class Kind : char { prefix, root, cur_dir, parent_dir, normal };

struct Component {
  Kind kind;
  std::string_view text;
};

struct Parsed {
  PrefixKind prefix = PrefixKind::none;
  std::string_view prefix_text;       // the prefix as written
  char drive = 0;                     // upper case, for the two disk kinds
  std::string_view first;             // server, or the verbatim or device name
  std::string_view second;            // share
  bool physical_root = false;         // a separator right after the prefix
  std::vector<Component> components;  // prefix and root included, in order

  bool verbatim() const {
    return prefix == PrefixKind::verbatim || prefix == PrefixKind::verbatim_unc ||
           prefix == PrefixKind::verbatim_disk;
  }
  // Network and device prefixes are always rooted, the others only when a
  // separator follows.
  bool has_root() const {
    return physical_root || (prefix != PrefixKind::none && prefix != PrefixKind::disk);
  }
};

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text up to the next separator, and the rest after it.
std::pair<std::string_view, std::string_view> next_component(std::string_view s, bool verbatim) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (verbatim ? s[i] == '\\' : is_sep(s[i])) return {s.substr(0, i), s.substr(i + 1)};
  }
  return {s, {}};
}

void parse_prefix(std::string_view s, Parsed& p) {
  size_t len = 0;
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
    std::string_view after = s.substr(2);
    if (s.substr(0, 4) == "\\\\?\\") {
      std::string_view rest = s.substr(4);
      if (rest.substr(0, 4) == "UNC\\") {
        auto [server, more] = next_component(rest.substr(4), true);
        auto [share, unused] = next_component(more, true);
        p.prefix = PrefixKind::verbatim_unc;
        p.first = server;
        p.second = share;
        // Eight is the length of the verbatim UNC opener up to and including the backslash after
        // UNC; the share and its separator count only when present.
        len = 8 + server.size() + (share.empty() ? 0 : 1 + share.size());
      } else if (rest.size() >= 3 && is_ascii_alpha(rest[0]) && rest[1] == ':' && rest[2] == '\\') {
        p.prefix = PrefixKind::verbatim_disk;
        p.drive = ascii_upper(rest[0]);
        // Six covers the opener, the drive letter and the colon, leaving the backslash for parse
        // to read as the root.
        len = 6;
      } else {
        auto [name, unused] = next_component(rest, true);
        p.prefix = PrefixKind::verbatim;
        p.first = name;
        len = 4 + name.size();
      }
    } else if (after.size() >= 2 && after[0] == '.' && is_sep(after[1])) {
      auto [name, unused] = next_component(after.substr(2), false);
      p.prefix = PrefixKind::device;
      p.first = name;
      len = 4 + name.size();
    } else {
      auto [server, more] = next_component(after, false);
      auto [share, unused] = next_component(more, false);
      // Without both a server and a share the text gets no prefix and is parsed as a rooted path
      // whose leading empty parts are dropped.
      if (!server.empty() && !share.empty()) {
        p.prefix = PrefixKind::unc;
        p.first = server;
        p.second = share;
        len = 2 + server.size() + 1 + share.size();
      }
    }
  } else if (s.size() >= 2 && is_ascii_alpha(s[0]) && s[1] == ':') {
    p.prefix = PrefixKind::disk;
    p.drive = ascii_upper(s[0]);
    len = 2;
  }
  p.prefix_text = s.substr(0, len);
}

Parsed parse(std::string_view s) {
  Parsed p;
  parse_prefix(s, p);
  const bool verbatim = p.verbatim();
  const auto sep = [&](char c) { return verbatim ? c == '\\' : is_sep(c); };
  if (p.prefix != PrefixKind::none) p.components.push_back({Kind::prefix, p.prefix_text});

  std::string_view rest = s.substr(p.prefix_text.size());
  p.physical_root = !rest.empty() && sep(rest[0]);
  // A non-verbatim UNC or device path gets a root component even when no separator follows the
  // prefix, so a share with and without a trailing separator compare equal; a verbatim path gets
  // one only when written.
  if (p.has_root() && (p.physical_root || !verbatim)) {
    p.components.push_back({Kind::root, p.physical_root ? rest.substr(0, 1) : "\\"});
  }
  if (p.physical_root) rest.remove_prefix(1);
  // A leading "." of a relative path is kept: "./a" is not "a".
  if (!p.has_root() && !rest.empty() && rest[0] == '.' && (rest.size() == 1 || sep(rest[1]))) {
    p.components.push_back({Kind::cur_dir, rest.substr(0, 1)});
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    auto [part, more] = next_component(rest, verbatim);
    rest = more;
    if (part.empty()) continue;
    if (part == ".") {
      // Verbatim paths keep "." as a component, so there an inner "." makes a path differ from the
      // same path without it.
      if (verbatim) p.components.push_back({Kind::cur_dir, part});
    } else if (part == "..") {
      p.components.push_back({Kind::parent_dir, part});
    } else {
      p.components.push_back({Kind::normal, part});
    }
  }
  return p;
}

bool same_prefix(const Parsed& a, const Parsed& b) {
  if (a.prefix != b.prefix) return false;
  switch (a.prefix) {
    case PrefixKind::none:
      return true;
    case PrefixKind::disk:
    case PrefixKind::verbatim_disk:
      return a.drive == b.drive;
    default:
      // Server, share and names compare byte for byte; drive letters were upper-cased when parsed,
      // so c: and C: match.
      return a.first == b.first && a.second == b.second;
  }
}

}  // namespace

std::string join(std::string_view folder, std::string_view arg) {
  const Parsed f = parse(folder);
  const Parsed a = parse(arg);
  // An argument with any prefix, even a drive-relative one such as D:x, replaces the folder
  // entirely.
  if (a.prefix != PrefixKind::none) return std::string(arg);

  // For a verbatim folder the argument's components are resolved here and rebuilt with
  // backslashes: \\?\C:\x joined with ..\y gives \\?\C:\y.
  if (f.verbatim() && !arg.empty()) {
    std::vector<Component> parts = f.components;
    for (const Component& c : a.components) {
      switch (c.kind) {
        case Kind::root:
          parts.resize(1);  // keep only the prefix
          parts.push_back(c);
          break;
        case Kind::cur_dir:
          break;
        case Kind::parent_dir:
          // A ".." right after the prefix or root is dropped, so the result never climbs above
          // them.
          if (!parts.empty() && parts.back().kind == Kind::normal) parts.pop_back();
          break;
        default:
          parts.push_back(c);
      }
    }
    std::string out;
    bool need_sep = false;
    for (const Component& c : parts) {
      // need_sep is set after a prefix or name and cleared after the root, so the root's own
      // backslash is never doubled.
      if (need_sep && c.kind != Kind::root) out.push_back('\\');
      out += c.kind == Kind::root ? std::string_view("\\") : c.text;
      need_sep = c.kind != Kind::root;
    }
    return out;
  }

  // A rooted argument without a prefix keeps only the folder's prefix: D:\a joined with \b gives
  // D:\b.
  if (a.physical_root) {
    std::string out(f.prefix_text);
    out += arg;
    return out;
  }
  std::string out(folder);
  // A folder that is only a drive, such as C:, takes the argument directly, giving the
  // drive-relative C:x rather than C:\x.
  const bool bare_drive = f.prefix == PrefixKind::disk && folder.size() == 2;
  if (!folder.empty() && !is_sep(folder.back()) && !bare_drive) out.push_back('\\');
  out += arg;
  return out;
}

bool equal(std::string_view a, std::string_view b) {
  const Parsed pa = parse(a);
  const Parsed pb = parse(b);
  if (!same_prefix(pa, pb) || pa.components.size() != pb.components.size()) return false;
  for (size_t i = 0; i < pa.components.size(); ++i) {
    const Component& x = pa.components[i];
    const Component& y = pb.components[i];
    if (x.kind != y.kind) return false;
    if (x.kind == Kind::normal && x.text != y.text) return false;
  }
  return true;
}

std::size_t hash(std::string_view path) {
  const Parsed p = parse(path);
  // Hash a canonical spelling: what equal() compares and nothing else.
  std::string key;
  key.push_back(static_cast<char>(p.prefix));
  // drive is 0 for prefixes without a drive, and the NULs keep first, second and each component
  // apart.
  key.push_back(p.drive);
  key += p.first;
  key.push_back('\0');
  key += p.second;
  for (const Component& c : p.components) {
    key.push_back('\0');
    key.push_back(static_cast<char>(c.kind));
    if (c.kind == Kind::normal) key += c.text;
  }
  return std::hash<std::string>{}(key);
}

std::string_view file_name(std::string_view path) {
  const Parsed p = parse(path);
  if (p.components.empty() || p.components.back().kind != Kind::normal) return {};
  return p.components.back().text;
}

std::optional<std::string> extension_lower(std::string_view path) {
  return path_name::extension_lower(file_name(path));
}

std::vector<std::string> open_extensions(std::string_view path) {
  std::vector<std::string> out;
  const auto add = [&out](std::string extension) {
    if (std::find(out.begin(), out.end(), extension) == out.end()) {
      out.push_back(std::move(extension));
    }
  };
  // The ordinary extension comes first; add() skips duplicates so each extension appears once, in
  // the order found.
  if (auto extension = extension_lower(path)) add(std::move(*extension));

  // Only the name before the first NUL byte is read, and it is then split at each colon.
  const std::string_view name = file_name(path.substr(0, path.find('\0')));
  size_t start = 0;
  for (;;) {
    const size_t colon = name.find(':', start);
    std::string_view piece = name.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) piece.remove_suffix(1);
    // Trailing dots and spaces were trimmed from the piece, and a piece starting with a dot counts
    // here. For a.TXT:s.exe the whole name gives exe, then the pieces give txt and exe again, so
    // the result is exe, txt.
    if (const size_t dot = piece.rfind('.'); dot != std::string_view::npos) {
      std::string extension = path_name::lower_for_compare(piece.substr(dot + 1));
      // Beyond lower_for_compare, every occurrence of each listed two-byte sequence is replaced by
      // the single ASCII letter paired with it.
      for (const auto& [letter, ascii] : {std::pair<std::string_view, char>{"\xC4\xB1", 'i'},
                                          std::pair<std::string_view, char>{"\xC5\xBF", 's'}}) {
        for (size_t at = extension.find(letter); at != std::string::npos;
             at = extension.find(letter, at + 1)) {
          extension.replace(at, letter.size(), 1, ascii);
        }
      }
      add(std::move(extension));
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

}  // namespace zv::win_path
