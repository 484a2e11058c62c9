// The shell's local pages: served on this scheme by the backend, and exactly
// this origin counts as local, no other.
#pragma once

#include <string_view>

namespace zv::shell::backend {

inline constexpr std::string_view kLocalScheme = "zenvora";
inline constexpr std::string_view kLocalOrigin = "zenvora://localhost";

}  // namespace zv::shell::backend
