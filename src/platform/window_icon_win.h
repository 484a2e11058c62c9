// Windows side of window_icon.h, open to tests: the pixels of an icon handle.
#pragma once

#include <windows.h>

#include "platform/window_icon.h"

namespace zv::platform {

// Reads `icon`'s colour bitmap at `width` x `height` as RGBA. An image whose
// alpha bytes are all 0 takes its transparency from the mask. Deletes the
// bitmaps GetIconInfo hands out; the icon itself stays the caller's.
std::expected<Image, std::string> image_from_icon(HICON icon, int width, int height);

}  // namespace zv::platform
