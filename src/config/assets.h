// Files compiled into the program when it is built: the front-end table (the
// placeholder page, Brotli-compressed) and the program's 32x32 icon as PNG.
// All of it is constant data; every accessor is safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace zv::config {

// One file of the compiled-in front-end, keyed by its path ("/index.html").
struct EmbeddedAsset {
  std::string_view path;
  std::span<const unsigned char> brotli;  // the file's bytes, Brotli-compressed
};

// The compiled-in front-end: a single entry, "/index.html", the placeholder
// page that sends its viewer on to the default site address.
std::span<const EmbeddedAsset> embedded_assets();

// The program's icon at 32 x 32 pixels: PNG, 8-bit RGBA, not interlaced, made
// of IHDR, one IDAT and IEND (icons/32x32.png).
std::span<const unsigned char> icon_32_png();

// The picture shown under the pointer while a download is dragged out of the
// window: the 32 x 32 icon.
std::span<const unsigned char> drag_preview_png();

}  // namespace zv::config
