// Host side of file_drag.h, open to tests: what the GTK drag offers.
#pragma once

#include <cairo.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv::platform::file_drag {

// The file:// URI of the file's canonical path (links resolved), the one
// entry of the text/uri-list the drag offers; none when the path cannot be
// resolved.
std::optional<std::string> file_uri(std::string_view path);

// The PNG as a premultiplied ARGB32 image surface for the drag icon, the
// pointer at its top-left corner; null when it cannot be decoded. The caller
// destroys it.
cairo_surface_t* make_drag_surface(std::span<const unsigned char> png);

}  // namespace zv::platform::file_drag
