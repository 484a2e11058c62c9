// The host's default window icon is the compiled-in PNG, decoded; gdk-pixbuf
// serves as the decoder to compare with, and libpng writes the test images.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <string>
#include <utility>
#include <vector>

#include "config/assets.h"
#include "platform/window_icon.h"
#include "source_files.h"

namespace zv::platform {
namespace {

using Bytes = std::vector<unsigned char>;
using test::read_source_file;

// RGBA pixels of a PNG as gdk-pixbuf decodes it (alpha 255 added when absent).
Image reference_decode(const Bytes& png) {
  // The format is given up front, so gdk-pixbuf does not guess it from the bytes. Writing and
  // closing are expectations rather than assertions. A PNG that gdk-pixbuf cannot read therefore
  // still reaches the unref below, and `image` comes back as default-constructed.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The pixbuf is owned by the loader, so it is not unreffed on its own. It stays usable only
  // until the loader is released at the end.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  Image image;
  if (pixbuf != nullptr) {
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows may be padded, so each pixel is found from its row's start by stride rather than by
    // counting on. For example, a 5-wide RGB row holds 15 bytes of pixels, but its stride may be
    // 16.
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        // Three-channel pixbufs get an opaque alpha byte, so the reference always has four bytes
        // per pixel, matching the decoder under test.
        image.rgba.insert(image.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
      }
    }
  }
  g_object_unref(loader);
  return image;
}

// Compares the decoder under test with gdk-pixbuf for one PNG. SCOPED_TRACE tags every failure
// with `name` because callers send several images through here. The ASSERT on failure returns from
// this helper only, so a calling loop goes on with its next case.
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
  // The reference helper takes a vector, so the compiled-in bytes are copied.
  // `default_window_icon` below takes them as they are.
  Bytes bytes(png.begin(), png.end());
  expect_same_as_reference(bytes, "icon_32_png");
  auto image = default_window_icon(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  // The mark's square leaves the outermost corner transparent and is opaque
  // in the middle.
  EXPECT_EQ(image->rgba[3], 0);
  // (16 * 32 + 16) * 4 + 3 = 2115 is the alpha byte of pixel (16, 16). Row 16 of a 32-wide image
  // plus column 16 gives pixel 528, at 4 bytes each, plus 3 for alpha.
  EXPECT_EQ(image->rgba[(16 * 32 + 16) * 4 + 3], 255);
}

// A PNG as libpng writes it: `pixels` holds the rows in the file's own form.
Bytes write_png(std::uint32_t width, std::uint32_t height, int colour, int depth, int interlace,
                const Bytes& pixels, const std::vector<png_color>& palette = {},
                const Bytes& transparency = {}) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports write errors by jumping back here. Both structs are destroyed on this path as
  // well, and an empty vector is returned.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the test image";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // A lambda without captures converts to the plain function pointer libpng needs. It appends each
  // chunk of output to `out`, reached through the io pointer. No flush callback is set.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, depth, colour, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  if (!transparency.empty()) {
    png_set_tRNS(png, info, transparency.data(), static_cast<int>(transparency.size()), nullptr);
  }
  // A tEXt chunk is added, so each written image carries an ancillary chunk that the decoder has
  // to step over.
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Comment");
  text.text = const_cast<char*>("ancillary, skipped");
  png_set_text(png, info, &text, 1);
  // Allowing every filter lets libpng choose one per row, so the decoder meets more than one
  // filter type.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // The row length is `pixels.size() / height`, so `pixels` must hold `height` rows of equal
  // length. For example, 9 x 10 RGBA is 360 bytes, giving 36 per row.
  const std::size_t stride = pixels.size() / height;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(pixels.data() + y * stride);
  }
  // When IHDR asks for Adam7, png_write_image does the interlacing itself, so the rows are handed
  // over in plain top-to-bottom order.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(DefaultWindowIcon, DecodesAnRgbaImageExactly) {
  // Pixels that make the encoder pick different filters for different rows.
  const std::uint32_t w = 9, h = 10;
  Bytes rgba(w * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // `i * 73 + i / 7` wraps mod 256 into bytes with no short period. For example, i = 0, 1, 2
    // gives 0, 73, 146.
    rgba[i] = static_cast<unsigned char>(i * 73 + i / 7);
  }
  Bytes png = write_png(w, h, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE, rgba);
  auto image = default_window_icon(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, w);
  EXPECT_EQ(image->height, h);
  // An 8-bit RGBA image needs no conversion, so the exact input bytes must come back.
  EXPECT_EQ(image->rgba, rgba);
  expect_same_as_reference(png, "rgba");
}

TEST(DefaultWindowIcon, DecodesOtherColourTypesAndDepthsAsRgba) {
  Bytes grey_alpha, wide, indices;
  for (int i = 0; i < 6 * 4; ++i) grey_alpha.push_back(static_cast<unsigned char>(i * 41));
  // 5 pixels x 3 rows x 3 channels x 2 bytes is 90 bytes, or 30 per row. The samples are 16-bit
  // and stored as the file holds them.
  for (int i = 0; i < 5 * 3 * 3 * 2; ++i) wide.push_back(static_cast<unsigned char>(i * 29 + 3));
  // `i % 3` cycles through all three palette entries.
  for (int i = 0; i < 4 * 2; ++i) indices.push_back(static_cast<unsigned char>(i % 3));
  Bytes interlaced(11 * 7 * 4);
  for (std::size_t i = 0; i < interlaced.size(); ++i) {
    interlaced[i] = static_cast<unsigned char>(i * 13 + 5);
  }
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 128, 255}, {9, 9, 9}};
  struct Case {
    const char* name;
    Bytes png;
  };
  // The tRNS bytes {255, 100} make entry 0 opaque and entry 1 partly transparent. Entry 2 has no
  // tRNS byte, so it counts as opaque. In every case the expected pixels come from gdk-pixbuf
  // rather than from fixed bytes.
  const Case cases[] = {
      {"grey with alpha", write_png(6, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, grey_alpha)},
      {"16 bits per channel", write_png(5, 3, PNG_COLOR_TYPE_RGB, 16, 0, wide)},
      {"palette with transparency",
       write_png(4, 2, PNG_COLOR_TYPE_PALETTE, 8, 0, indices, palette, {255, 100})},
      {"interlaced", write_png(11, 7, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, interlaced)},
  };
  for (const Case& c : cases) expect_same_as_reference(c.png, c.name);
}

TEST(DefaultWindowIcon, RefusesDamagedPngs) {
  const Bytes good(zv::config::icon_32_png().begin(), zv::config::icon_32_png().end());
  // The first byte of IHDR's data sits after 8 signature bytes and the chunk's 4-byte length and
  // 4-byte type. Flipping a bit there leaves length and type intact, so only the CRC can catch it.
  constexpr std::size_t kIhdrData = 16;
  auto changed = [&](auto change) {
    Bytes copy = good;
    change(copy);
    return copy;
  };
  // Each case starts from the good icon. 12 bytes is exactly an IEND chunk: 4 for length, 4 for
  // type, no data and 4 for the CRC.
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"wrong signature", changed([](Bytes& b) { b[1] = 'J'; })},
      {"cut inside IDAT", changed([](Bytes& b) { b.resize(b.size() / 2); })},
      {"no IEND", changed([](Bytes& b) { b.resize(b.size() - 12); })},
      {"bad checksum", changed([](Bytes& b) { b[kIhdrData] ^= 1; })},
  };
  for (const auto& [name, png] : cases) {
    auto image = default_window_icon(png);
    ASSERT_FALSE(image) << name;
    // A refusal must carry a message, not only a failed state.
    EXPECT_FALSE(image.error().empty()) << name;
  }
}

}  // namespace
}  // namespace zv::platform
