// The application context: everything the shell is built from that the
// program fixes at build time. The shell takes it over in `Builder::build`
// and never changes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "shell/permissions.h"

namespace zv::shell {

// Pixels as R, G, B, A bytes, rows from top to bottom.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// Compiled-in files of the local page scheme: path ("/index.html") ->
// Brotli-compressed bytes.
using AssetTable = std::map<std::string, std::string, std::less<>>;

struct Context {
  std::string identifier;  // reverse-domain; names data folders and the single instance
  std::string product_name;
  std::string version;  // the program's version text
  AssetTable assets;
  std::optional<WindowIcon> default_window_icon;  // for windows that set none
  bool global_script_interface = true;            // inject window.__ZV__ into pages
  PermissionTable permissions;
};

struct FoundAsset {
  std::string_view path;          // the file served
  const std::string* compressed;  // its Brotli bytes
  std::string_view mime_type;     // by the served file's extension; HTML when unknown
};

// What the local page scheme serves for a request path: the file itself, or
// "/index.html" for any path that names no file; none when there is no index
// either.
std::optional<FoundAsset> find_asset(const AssetTable& assets, std::string_view path);

}  // namespace zv::shell
