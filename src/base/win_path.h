// Windows path rules on path texts (UTF-8), usable on every target: joining,
// component equality with a hash that agrees with it, file name and
// extension. Nothing here touches the file system.
//
// A path is an optional prefix (C:, \\server\share, \\?\x, \\?\C:\,
// \\?\UNC\server\share, \\.\device), an optional root separator and
// components. "\" and "/" both separate, except after a verbatim \\?\ prefix,
// where only "\" does and "." is an ordinary component.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::win_path {

// `arg` joined to `folder` as Windows joins paths: an argument with a prefix
// (drive, network share, verbatim, device) stands alone; one that begins with
// a separator keeps only the folder's prefix ("C:\x" + "\b" = "C:\b");
// anything else is appended after a "\", none added when the folder is empty,
// already ends in a separator or is a bare drive ("C:" + "a" = "C:a"). After
// a verbatim folder the result is rebuilt from components, with "." dropped
// and ".." removing the component before it, since the system will not.
std::string join(std::string_view folder, std::string_view arg);

// Whether the two texts name the same path component by component: repeated
// and trailing separators and "." after the first component do not count,
// "/" equals "\", drive letters compare without case, everything else
// (letter case included) byte for byte; ".." is not resolved; a verbatim
// path never equals a plain one.
bool equal(std::string_view a, std::string_view b);

// A hash for which equal(a, b) implies hash(a) == hash(b).
std::size_t hash(std::string_view path);

// Hash and equality for unordered containers of path texts.
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return hash(path); }
};
struct Equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};

// The last component when it is an ordinary name; empty when the path ends
// in a root, a prefix, ".." or a leading ".", or is empty.
std::string_view file_name(std::string_view path);

// The extension of file_name(path), lower-cased for comparison with ASCII
// extensions (see path_name.h); none when the name has no extension.
std::optional<std::string> extension_lower(std::string_view path);

// Every extension, lower-cased as above, by which Windows may read the file
// that `path` names when it opens it: extension_lower(path), and the
// extensions of the name as the system resolves it: the text cut at a NUL,
// which ends it for the system; the file's own name and each stream name
// (after a ":") on their own; trailing dots and blanks dropped, as the system
// drops them; the text after the last "." even when that "." comes first
// (the file ".exe"). In these, "ı" (U+0131) and "ſ" (U+017F) count as "i"
// and "s", since the system compares names by their upper case. No empty
// extension is added beyond extension_lower's; no repeats.
std::vector<std::string> open_extensions(std::string_view path);

}  // namespace zv::win_path
