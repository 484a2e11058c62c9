// PNG images decoded in memory, in the two forms the program uses: straight
// RGBA (the default window icon) and 32-bit premultiplied BGRA (the form of
// Windows bitmaps and drag images). Windows decodes with the Windows Imaging
// Component; the host with libpng, premultiplying with round(c * a / 255).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zv::platform {

// Pixels as bytes R, G, B, A (straight alpha), rows from top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  // Premultiplied B, G, R, A per pixel; rows top-down; stride width * 4.
  std::vector<uint8_t> bgra;
};

// Both decode the first image of a PNG file held in memory, any colour type
// and bit depth (16 bits are cut to 8, no gamma is applied). Input that does
// not start with the PNG signature, or that the decoder cannot read, gives an
// error: the system's error text on Windows, the decoder's message on the
// host.
// Windows: they use COM. A thread that has not joined an apartment joins a
// single-threaded one for the call and leaves it afterwards; a thread in
// either apartment (the UI thread, with OLE initialised) keeps its own.
std::expected<Image, std::string> decode_png_rgba(std::span<const unsigned char> png);
std::expected<Bitmap, std::string> decode_png_premultiplied_bgra(
    std::span<const unsigned char> png);

}  // namespace zv::platform
