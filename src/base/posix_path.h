// POSIX path rules on path texts, the host's counterpart of win_path.h with
// the same functions: "/" is the only separator; repeated and trailing
// separators and "." after the first component do not count; ".." is a
// component of its own. Nothing here touches the file system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::posix_path {

// An absolute `arg` stands alone; a relative one is appended after a "/",
// none added when the folder is empty or already ends in "/".
std::string join(std::string_view folder, std::string_view arg);

// Component equality; every byte of a component counts.
bool equal(std::string_view a, std::string_view b);

// A hash for which equal(a, b) implies hash(a) == hash(b).
std::size_t hash(std::string_view path);

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return hash(path); }
};
struct Equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};

// The last component when it is an ordinary name; empty for "/", "..", a
// leading "." or the empty path.
std::string_view file_name(std::string_view path);

// The extension of file_name(path), lower-cased for comparison with ASCII
// extensions (see path_name.h); none when the name has no extension.
std::optional<std::string> extension_lower(std::string_view path);

// The extensions by which the system may read the file when it opens it:
// extension_lower(path) alone, when there is one.
std::vector<std::string> open_extensions(std::string_view path);

}  // namespace zv::posix_path
