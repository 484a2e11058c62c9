// PNG images decoded to 32-bit premultiplied BGRA, the form Windows bitmaps
// and drag images take. Windows decodes with the Windows Imaging Component;
// the host with libpng, premultiplying with round(c * a / 255).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zv::platform {

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  // Premultiplied B, G, R, A per pixel; rows top-down; stride width * 4.
  std::vector<uint8_t> bgra;
};

// Decodes the first image of a PNG file held in memory. Input that does not
// start with the PNG signature, or that the decoder cannot read, gives an
// error: the system's error text on Windows, the decoder's message on the
// host.
// Windows: uses COM. A thread that has not joined an apartment joins a
// single-threaded one for the call and leaves it afterwards; a thread in
// either apartment (the UI thread, with OLE initialised) keeps its own.
std::expected<Bitmap, std::string> decode_png_premultiplied_bgra(
    std::span<const unsigned char> png);

}  // namespace zv::platform
