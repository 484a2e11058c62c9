// The host has no executable resources: the default window icon is the
// compiled-in PNG, decoded here. Only what that PNG needs is supported:
// 8 bits per channel, RGB or RGBA, not interlaced.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "platform/window_icon.h"

namespace zv::platform {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Far above any icon; keeps a damaged header from asking for gigabytes.
constexpr std::uint32_t kMaxSide = 4096;

std::uint32_t read_u32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

int paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

std::expected<std::vector<unsigned char>, std::string> inflate_exact(
    const std::vector<unsigned char>& input, std::size_t size) {
  std::vector<unsigned char> out(size);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::unexpected("out of memory");
  stream.next_in = const_cast<unsigned char*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  std::size_t produced = out.size() - stream.avail_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END || produced != size) {
    return std::unexpected("corrupt PNG image data");
  }
  return out;
}

std::expected<Image, std::string> decode_png(std::span<const unsigned char> png) {
  if (png.size() < sizeof kSignature || std::memcmp(png.data(), kSignature, 8) != 0) {
    return std::unexpected("not a PNG image");
  }
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<unsigned char> compressed;
  bool seen_header = false, seen_end = false;
  std::size_t pos = 8;
  while (!seen_end) {
    if (png.size() - pos < 12) return std::unexpected("truncated PNG image");
    std::uint32_t length = read_u32(&png[pos]);
    if (length > png.size() - pos - 12) return std::unexpected("truncated PNG image");
    const unsigned char* type = &png[pos + 4];
    const unsigned char* data = &png[pos + 8];
    uLong crc = crc32(0, type, 4 + length);
    if (crc != read_u32(data + length)) return std::unexpected("corrupt PNG chunk");

    if (!seen_header) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) {
        return std::unexpected("PNG image without a header");
      }
      width = read_u32(data);
      height = read_u32(data + 4);
      int depth = data[8], colour = data[9], compression = data[10], filter = data[11],
          interlace = data[12];
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return std::unexpected("unsupported PNG image size");
      }
      if (depth != 8 || (colour != 2 && colour != 6) || compression != 0 || filter != 0 ||
          interlace != 0) {
        return std::unexpected("unsupported PNG format");
      }
      channels = colour == 6 ? 4 : 3;
      seen_header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      seen_end = true;
    } else if ((type[0] & 0x20) == 0) {
      return std::unexpected("unsupported PNG chunk");  // critical and unknown
    }
    pos += 12 + length;
  }

  std::size_t stride = std::size_t{width} * channels;
  auto raw = inflate_exact(compressed, (stride + 1) * height);
  if (!raw) return std::unexpected(raw.error());

  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::vector<unsigned char> previous(stride, 0), row(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* line = raw->data() + y * (stride + 1);
    unsigned char kind = line[0];
    if (kind > 4) return std::unexpected("corrupt PNG image data");
    for (std::size_t i = 0; i < stride; ++i) {
      int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
      int b = previous[i];
      int c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
      int predicted = kind == 1   ? a
                      : kind == 2 ? b
                      : kind == 3 ? (a + b) / 2
                      : kind == 4 ? paeth(a, b, c)
                                  : 0;
      row[i] = static_cast<unsigned char>(line[1 + i] + predicted);
    }
    std::uint8_t* out = image.rgba.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* px = row.data() + std::size_t{x} * channels;
      out[x * 4 + 0] = px[0];
      out[x * 4 + 1] = px[1];
      out[x * 4 + 2] = px[2];
      out[x * 4 + 3] = channels == 4 ? px[3] : 255;
    }
    previous.swap(row);
  }
  return image;
}

}  // namespace

std::expected<Image, std::string> default_window_icon(std::span<const unsigned char> icon_png) {
  return decode_png(icon_png);
}

}  // namespace zv::platform
