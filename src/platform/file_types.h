// The system's own judgement of file types.
#pragma once

#include <string_view>

namespace zv::platform {

// Whether the system counts files with this extension (lower-case, without
// the dot) as dangerous to open: they run code or change the system.
// windows: AssocIsDangerous on the extension with its dot, which also knows
// the types that installed programs mark so. host: a fixed list of the types
// that the desktop's opener runs or installs (desktop entries, scripts of
// the usual interpreters, AppImages and .run/.bin installers, packages,
// Java Web Start files). Any thread.
bool is_dangerous_file_type(std::string_view extension);

}  // namespace zv::platform
