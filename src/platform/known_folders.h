// The user's folders, as the system reports them. windows: the known folders
// (SHGetKnownFolderPath, no flags, the current user) and GetTempPathW, whose
// answer keeps its trailing "\". host: both application-data folders are
// $XDG_DATA_HOME (default ~/.local/share), Downloads is XDG_DOWNLOAD_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/Downloads), temp is $TMPDIR or
// /tmp, the cache is $XDG_CACHE_HOME (default ~/.cache; windows: the local
// application data). Callable from any thread.
#pragma once

#include <expected>
#include <string>

namespace zv::platform {

std::expected<std::string, std::string> roaming_app_data();
std::expected<std::string, std::string> local_app_data();
std::expected<std::string, std::string> downloads_folder();
std::expected<std::string, std::string> temp_folder();
std::expected<std::string, std::string> cache_folder();

}  // namespace zv::platform
