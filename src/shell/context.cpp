/*
 * Resolves a request path of the local page scheme to a compiled-in asset, falling back to the
 * index page, and picks a MIME type from the served file's extension.
 */
#include "shell/context.h"

#include <array>
#include <utility>

namespace zv::shell {

namespace {

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  // Only the last path segment is matched, so a dot in a folder does not count: "/a.css/x" gives
  // text/html.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [ext, type] : kTypes) {
    // Suffixes are matched case-sensitively, so "/app.JS" falls through to text/html.
    if (name.ends_with(ext)) return type;
  }
  return "text/html";
}

}  // namespace

std::optional<FoundAsset> find_asset(const AssetTable& assets, std::string_view path) {
  auto it = assets.find(path);
  // Any path naming no file gets the index, so a route such as "/settings" serves "/index.html" as
  // HTML.
  if (it == assets.end()) it = assets.find(std::string_view("/index.html"));
  if (it == assets.end()) return std::nullopt;
  return FoundAsset{it->first, &it->second, mime_type(it->first)};
}

}  // namespace zv::shell
