#include <algorithm>
#include <iterator>

#include "platform/file_types.h"

namespace zv::platform {
namespace {

// What the desktop's opener runs, installs or hands to an interpreter here
// rather than showing: desktop entries, scripts, self-contained programs and
// installers, packages and package sources, Java Web Start files.
constexpr std::string_view kHostCodeTypes[] = {
    // Desktop entries: the opener runs their Exec line.
    "desktop",
    // Scripts of the usual interpreters.
    "sh", "bash", "zsh", "csh", "ksh", "fish", "py", "pyw", "pl", "rb", "php", "lua", "tcl",
    // Programs and self-extracting installers; a .bin carries no type of its
    // own worth opening from here.
    "appimage", "run", "bin",
    // Packages, and files that add a package source.
    "deb", "rpm", "snap", "flatpak", "flatpakref", "flatpakrepo",
    // Java Web Start.
    "jnlp"};

}  // namespace

bool is_dangerous_file_type(std::string_view extension) {
  return std::find(std::begin(kHostCodeTypes), std::end(kHostCodeTypes), extension) !=
         std::end(kHostCodeTypes);
}

}  // namespace zv::platform
