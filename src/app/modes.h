// The two maintenance modes of the command line, which add or remove the
// Explorer context menu and end the program before any window exists.
#pragma once

#include <string>
#include <vector>

namespace zv::app {

enum class Mode { ordinary, register_shell, unregister_shell };

// "--register-shell" anywhere (the program path included) wins over
// "--unregister-shell"; only exact arguments count.
Mode find_mode(const std::vector<std::string>& args);

}  // namespace zv::app
