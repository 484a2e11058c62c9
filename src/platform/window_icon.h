// The default window icon: the program's icon as plain RGBA pixels, for every
// window that sets no icon of its own. Callable from any thread; it touches
// no window.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/images.h"

namespace zv::platform {

// Windows: the executable's icon resource 32512 at the system's large-icon
// size (32 x 32 when the system reports none); `icon_png` is not used.
// Host: executables carry no icon resources, so `icon_png` (the program's
// compiled-in 32 x 32 icon) is decoded with decode_png_rgba.
// The error is the system's error text or a short English text.
std::expected<Image, std::string> default_window_icon(std::span<const unsigned char> icon_png);

}  // namespace zv::platform
