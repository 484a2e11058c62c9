/*
 * Assembles the shell context from compiled-in data: identity and version text, each embedded
 * asset as its path and compressed bytes, the decoded default icon when decoding succeeds, and the
 * permission table. The table is built first, so its error returns before any other work is done.
 */
#include "config/app_context.h"

#include "config/assets.h"
#include "config/identity.h"
#include "config/permissions.h"
#include "platform/window_icon.h"

namespace zv::config {

std::expected<shell::Context, std::string> app_context() {
  auto permissions = build_permission_table();
  if (!permissions) return std::unexpected(permissions.error());

  shell::Context context;
  context.identifier = std::string(kApplicationIdentifier);
  context.product_name = std::string(kProductName);
  context.version = to_string(package_version());
  for (const EmbeddedAsset& asset : embedded_assets()) {
    context.assets.emplace(std::string(asset.path),
                           std::string(asset.brotli.begin(), asset.brotli.end()));
  }
  if (auto icon = platform::default_window_icon(icon_32_png())) {
    context.default_window_icon = shell::WindowIcon{
        icon->width, icon->height, std::string(icon->rgba.begin(), icon->rgba.end())};
  }
  context.global_script_interface = true;
  // The table's success was checked at the start, so it is moved in here.
  context.permissions = std::move(*permissions);
  return context;
}

}  // namespace zv::config
