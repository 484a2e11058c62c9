// The host has no executable resources: the default window icon is the
// compiled-in PNG, decoded.
#include "platform/window_icon.h"

namespace zv::platform {

std::expected<Image, std::string> default_window_icon(std::span<const unsigned char> icon_png) {
  return decode_png_rgba(icon_png);
}

}  // namespace zv::platform
