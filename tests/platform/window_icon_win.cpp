// The default window icon read from icon handles, real and hand-made.
#include "platform/window_icon_win.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/images.h"
#include "source_files.h"

namespace zv::platform {
namespace {

using Bytes = std::vector<unsigned char>;

// A top-down 32-bit DIB section filled with `bgra` (4 bytes per pixel).
HBITMAP make_colour_bitmap(int width, int height, const Bytes& bgra) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so the first row in `bgra` is the top row of the
  // icon.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The copy assumes `bgra` holds width * height * 4 bytes. If CreateDIBSection fails, null is
  // returned and nothing is copied.
  if (bitmap != nullptr) std::copy(bgra.begin(), bgra.end(), static_cast<unsigned char*>(bits));
  return bitmap;
}

// A 1-bit mask; `set(x, y)` true means the pixel is masked out (bit 1).
template <typename Set>
HBITMAP make_mask_bitmap(int width, int height, Set set) {
  // For example, width 8 gives 2 bytes per row and width 17 gives 4.
  int stride = ((width + 15) / 16) * 2;  // CreateBitmap rows are WORD-aligned
  Bytes bits(static_cast<std::size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bits run from the most significant one. x = 0 sets 0x80 in the row's first byte, and x = 9
      // sets 0x40 in its second.
      if (set(x, y)) bits[y * stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return CreateBitmap(width, height, 1, 1, bits.data());
}

HICON make_icon(HBITMAP colour, HBITMAP mask) {
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  // CreateIconIndirect makes its own copies of both bitmaps. That is why each test deletes them
  // right after the icon exists.
  return CreateIconIndirect(&info);
}

// Colour pixels B, G, R, A with distinct values per pixel.
Bytes pattern(int width, int height, bool with_alpha) {
  Bytes bgra;
  for (int i = 0; i < width * height; ++i) {
    // Every pixel differs, so a swapped channel shows. For example, pixel 3 is B 13, G 103, R 197.
    // Alpha is 0 or 255 for all pixels.
    bgra.push_back(static_cast<unsigned char>(10 + i));
    bgra.push_back(static_cast<unsigned char>(100 + i));
    bgra.push_back(static_cast<unsigned char>(200 - i));
    bgra.push_back(with_alpha ? 255 : 0);
  }
  return bgra;
}

TEST(ImageFromIcon, ZeroAlphaTakesTransparencyFromTheMask) {
  const int w = 8, h = 6;
  Bytes bgra = pattern(w, h, false);
  // A checkerboard plus the whole first column. For example, (0,0) and (1,0) are masked, while
  // (2,0) is clear.
  auto masked = [](int x, int y) { return (x + y) % 2 == 1 || x == 0; };
  HBITMAP colour = make_colour_bitmap(w, h, bgra);
  HBITMAP mask = make_mask_bitmap(w, h, masked);
  HICON icon = make_icon(colour, mask);
  ASSERT_NE(icon, nullptr);
  DeleteObject(colour);
  DeleteObject(mask);

  auto image = image_from_icon(icon, w, h);
  DestroyIcon(icon);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(w));
  EXPECT_EQ(image->height, static_cast<std::uint32_t>(h));
  ASSERT_EQ(image->rgba.size(), static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      std::size_t i = static_cast<std::size_t>(y * w + x) * 4;
      // The output is RGBA and the source is BGRA, so red comes from byte i + 2 and blue from byte
      // i + 0.
      EXPECT_EQ(image->rgba[i + 0], bgra[i + 2]);  // red
      EXPECT_EQ(image->rgba[i + 1], bgra[i + 1]);  // green
      EXPECT_EQ(image->rgba[i + 2], bgra[i + 0]);  // blue
      // All colour alphas are zero, so alpha comes from the mask: a set bit gives 0 and a clear
      // bit gives 255.
      EXPECT_EQ(image->rgba[i + 3], masked(x, y) ? 0 : 255);
    }
  }
}

TEST(ImageFromIcon, OwnAlphaIsKeptAndTheMaskIgnored) {
  const int w = 4, h = 4;
  Bytes bgra = pattern(w, h, true);
  // The partial values 128 and 1 must come through unchanged, next to 0 and 255.
  const unsigned char alphas[] = {255, 255, 0,   255, 128, 255, 255, 0,
                                  255, 0,   255, 1,   255, 255, 255, 255};
  for (int i = 0; i < w * h; ++i) {
    bgra[i * 4 + 3] = alphas[i];
    // Fully transparent pixels get zero colour, so their expected colour is the same whether or
    // not colours are premultiplied.
    if (alphas[i] == 0) bgra[i * 4] = bgra[i * 4 + 1] = bgra[i * 4 + 2] = 0;
  }
  HBITMAP colour = make_colour_bitmap(w, h, bgra);
  HBITMAP mask = make_mask_bitmap(w, h, [](int, int) { return true; });  // says "all clear"
  HICON icon = make_icon(colour, mask);
  ASSERT_NE(icon, nullptr);
  DeleteObject(colour);
  DeleteObject(mask);

  auto image = image_from_icon(icon, w, h);
  DestroyIcon(icon);
  ASSERT_TRUE(image) << image.error();
  for (int i = 0; i < w * h; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image->rgba[i * 4 + 0], bgra[i * 4 + 2]);
    EXPECT_EQ(image->rgba[i * 4 + 1], bgra[i * 4 + 1]);
    EXPECT_EQ(image->rgba[i * 4 + 2], bgra[i * 4 + 0]);
    EXPECT_EQ(image->rgba[i * 4 + 3], alphas[i]);
  }
}

TEST(ImageFromIcon, MonochromeIconIsRefused) {
  const int w = 16, h = 16;
  // AND mask over XOR mask, one bitmap twice the icon's height.
  HBITMAP mask = make_mask_bitmap(w, 2 * h, [](int x, int y) { return y < 16 && x < 8; });
  // With no colour bitmap, the icon is monochrome.
  HICON icon = make_icon(nullptr, mask);
  ASSERT_NE(icon, nullptr);
  DeleteObject(mask);
  auto image = image_from_icon(icon, w, h);
  DestroyIcon(icon);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "monochrome icons are not supported");
}

TEST(ImageFromIcon, ShortReadIsReported) {
  const int w = 4, h = 4;
  HBITMAP colour = make_colour_bitmap(w, h, pattern(w, h, true));
  HBITMAP mask = make_mask_bitmap(w, h, [](int, int) { return false; });
  HICON icon = make_icon(colour, mask);
  ASSERT_NE(icon, nullptr);
  DeleteObject(colour);
  DeleteObject(mask);
  // Asking for more rows than the bitmap has.
  auto image = image_from_icon(icon, w, 9);
  DestroyIcon(icon);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "GetDIBits copied 4 of 9 scan lines");
}

TEST(ImageFromIcon, InvalidHandleFailsWithTheSystemText) {
  auto image = image_from_icon(nullptr, 32, 32);
  ASSERT_FALSE(image);
  // Only the marker is checked. The system's own text in front of it is not fixed here.
  EXPECT_NE(image.error().find(" (os error "), std::string::npos) << image.error();
}

// The same image from the committed PNG, as straight RGBA.
Bytes decode_source_png(const std::string& relative, UINT* width, UINT* height) {
  // On failure this returns an empty vector and leaves `*width` and `*height` as they were.
  auto image = decode_png_rgba(test::read_source_file(relative));
  if (!image) return {};
  *width = image->width;
  *height = image->height;
  return std::move(image->rgba);
}

TEST(DefaultWindowIcon, IsTheProgramIconAtTheLargeIconSize) {
  // This test program carries the same resources as Zenvora.exe.
  int size = GetSystemMetrics(SM_CXICON);
  // A metric below 1 falls back to 32, the same fallback the height check below uses.
  if (size < 1) size = 32;
  auto image = default_window_icon({});
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(size));
  EXPECT_EQ(image->height, static_cast<std::uint32_t>(
                               GetSystemMetrics(SM_CYICON) < 1 ? 32 : GetSystemMetrics(SM_CYICON)));
  ASSERT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);

  // The committed PNG is 32 x 32, so the pixel comparison only makes sense at that size.
  ASSERT_EQ(size, 32) << "the comparison below expects the 32 x 32 image";
  UINT w = 0, h = 0;
  Bytes expected = decode_source_png("icons/png/32x32.png", &w, &h);
  ASSERT_EQ(expected.size(), image->rgba.size());
  // The system keeps the PNG's pixels; allow rounding where it premultiplies
  // colours of partly transparent pixels.
  int worst = 0;
  // Alpha must match for every pixel. Colour is compared only where alpha is 255, and `worst`
  // keeps the largest channel difference found there.
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    EXPECT_EQ(image->rgba[i + 3], expected[i + 3]) << "pixel " << i / 4;
    if (expected[i + 3] == 255) {
      for (int c = 0; c < 3; ++c) {
        // The bytes are promoted to int before subtracting, so the difference can be negative
        // before `std::abs`.
        worst = std::max(worst, std::abs(image->rgba[i + c] - expected[i + c]));
      }
    }
  }
  EXPECT_EQ(worst, 0) << "opaque pixels differ";
}

}  // namespace
}  // namespace zv::platform
