// The host's default window icon is the compiled-in PNG, decoded; gdk-pixbuf
// (libpng) serves as the independent decoder to compare with.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/assets.h"
#include "platform/window_icon.h"

namespace zv::platform {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_source_file(const std::string& relative) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// RGBA pixels of a PNG as gdk-pixbuf decodes it (alpha 255 added when absent).
Image reference_decode(const Bytes& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  Image image;
  if (pixbuf != nullptr) {
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
      }
    }
  }
  g_object_unref(loader);
  return image;
}

void expect_same_as_reference(const Bytes& png, const std::string& name) {
  SCOPED_TRACE(name);
  auto image = default_window_icon(png);
  ASSERT_TRUE(image) << image.error();
  Image reference = reference_decode(png);
  EXPECT_EQ(image->width, reference.width);
  EXPECT_EQ(image->height, reference.height);
  EXPECT_EQ(image->rgba, reference.rgba);
}

TEST(DefaultWindowIcon, IsTheCompiledInIconDecoded) {
  auto png = zv::config::icon_32_png();
  Bytes bytes(png.begin(), png.end());
  expect_same_as_reference(bytes, "icon_32_png");
  auto image = default_window_icon(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  // The mark's square leaves the outermost corner transparent and is opaque
  // in the middle.
  EXPECT_EQ(image->rgba[3], 0);
  EXPECT_EQ(image->rgba[(16 * 32 + 16) * 4 + 3], 255);
}

void append_chunk(Bytes& png, const char* type, const Bytes& data) {
  std::uint32_t length = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) png.push_back((length >> (24 - 8 * i)) & 0xFF);
  std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  uLong crc = crc32(0, &png[start], static_cast<uInt>(4 + data.size()));
  for (int i = 0; i < 4; ++i) png.push_back((crc >> (24 - 8 * i)) & 0xFF);
}

int paeth_predictor(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

TEST(DefaultWindowIcon, DecodesEachRowFilter) {
  // Row y uses filter y % 5 (none, sub, up, average, Paeth).
  const int w = 9, h = 10;
  Bytes rgba(w * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<unsigned char>(i * 73 + i / 7);
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    int kind = y % 5;
    raw.push_back(static_cast<unsigned char>(kind));
    for (int i = 0; i < w * 4; ++i) {
      int a = i >= 4 ? rgba[y * w * 4 + i - 4] : 0;
      int b = y > 0 ? rgba[(y - 1) * w * 4 + i] : 0;
      int c = i >= 4 && y > 0 ? rgba[(y - 1) * w * 4 + i - 4] : 0;
      int predicted = kind == 1   ? a
                      : kind == 2 ? b
                      : kind == 3 ? (a + b) / 2
                      : kind == 4 ? paeth_predictor(a, b, c)
                                  : 0;
      raw.push_back(static_cast<unsigned char>(rgba[y * w * 4 + i] - predicted));
    }
  }
  Bytes compressed(compressBound(raw.size()));
  uLongf compressed_size = compressed.size();
  ASSERT_EQ(compress(compressed.data(), &compressed_size, raw.data(), raw.size()), Z_OK);
  compressed.resize(compressed_size);
  // Split the data over two IDAT chunks, as encoders may.
  Bytes first(compressed.begin(), compressed.begin() + compressed.size() / 2);
  Bytes second(compressed.begin() + compressed.size() / 2, compressed.end());

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  append_chunk(png, "IHDR", {0, 0, 0, w, 0, 0, 0, h, 8, 6, 0, 0, 0});
  append_chunk(png, "tEXt", {'a', 0, 'b'});  // ancillary: skipped
  append_chunk(png, "IDAT", first);
  append_chunk(png, "IDAT", second);
  append_chunk(png, "IEND", {});

  auto image = default_window_icon(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(w));
  EXPECT_EQ(image->height, static_cast<std::uint32_t>(h));
  EXPECT_EQ(image->rgba, rgba);
  expect_same_as_reference(png, "every filter");
}

TEST(DefaultWindowIcon, DecodesTheOtherIconSizesAndRgb) {
  for (const char* size : {"16", "24", "48", "64", "256"}) {
    std::string name = std::string("icons/png/") + size + "x" + size + ".png";
    expect_same_as_reference(read_source_file(name), name);
  }
  // An RGB image (no alpha channel) as libpng writes it: opaque.
  GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 7, 5);
  guchar* pixels = gdk_pixbuf_get_pixels(rgb);
  int stride = gdk_pixbuf_get_rowstride(rgb);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7 * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(x * 37 + y * 101);
  }
  gchar* buffer = nullptr;
  gsize length = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(rgb, &buffer, &length, "png", nullptr, nullptr));
  Bytes png(buffer, buffer + length);
  g_free(buffer);
  g_object_unref(rgb);
  expect_same_as_reference(png, "rgb");
}

// Rewrites a chunk's checksum so that only the change under test is wrong.
void fix_crc(Bytes& png, std::size_t chunk) {
  std::uint32_t length =
      (png[chunk] << 24) | (png[chunk + 1] << 16) | (png[chunk + 2] << 8) | png[chunk + 3];
  uLong crc = crc32(0, &png[chunk + 4], 4 + length);
  for (int i = 0; i < 4; ++i) png[chunk + 8 + length + i] = (crc >> (24 - 8 * i)) & 0xFF;
}

TEST(DefaultWindowIcon, RefusesDamagedAndUnsupportedPngs) {
  const Bytes good(zv::config::icon_32_png().begin(), zv::config::icon_32_png().end());
  constexpr std::size_t kIhdr = 8, kIhdrData = 16, kIdat = 8 + 25;
  // Changes one IHDR byte and keeps the chunk's checksum valid.
  auto header = [&](std::size_t offset, unsigned char value) {
    Bytes copy = good;
    copy[kIhdrData + offset] = value;
    fix_crc(copy, kIhdr);
    return copy;
  };
  auto changed = [&](auto change) {
    Bytes copy = good;
    change(copy);
    return copy;
  };
  struct Case {
    const char* name;
    Bytes png;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "not a PNG image"},
      {"wrong signature", changed([](Bytes& b) { b[1] = 'J'; }), "not a PNG image"},
      {"cut inside IDAT", changed([](Bytes& b) { b.resize(b.size() / 2); }), "truncated PNG image"},
      {"no IEND", changed([](Bytes& b) { b.resize(b.size() - 12); }), "truncated PNG image"},
      {"bad checksum", changed([](Bytes& b) { b[kIhdrData] ^= 1; }), "corrupt PNG chunk"},
      {"damaged deflate data", changed([&](Bytes& b) {
         b[kIdat + 8 + 20] ^= 0x10;
         fix_crc(b, kIdat);
       }),
       "corrupt PNG image data"},
      {"first chunk not IHDR", changed([](Bytes& b) {
         b[kIhdr + 5] = 'D';
         fix_crc(b, kIhdr);
       }),
       "PNG image without a header"},
      {"interlaced", header(12, 1), "unsupported PNG format"},
      {"16 bits per channel", header(8, 16), "unsupported PNG format"},
      {"palette", header(9, 3), "unsupported PNG format"},
      {"grey with alpha", header(9, 4), "unsupported PNG format"},
      {"zero width", header(3, 0), "unsupported PNG image size"},
      {"huge height", header(4, 0x7f), "unsupported PNG image size"},
      {"taller than its data", header(7, 33), "corrupt PNG image data"},
  };
  for (const Case& c : cases) {
    auto image = default_window_icon(c.png);
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zv::platform
