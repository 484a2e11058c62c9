/*
 * Turns the executable's icon into RGBA pixels for the default window icon. default_window_icon
 * picks the system's large-icon size, loads icon resource 32512 from the running module at that
 * size, and hands the handle to image_from_icon, destroying it afterwards. image_from_icon takes
 * the colour and mask bitmaps from GetIconInfo and reads them through a memory DC as top-down
 * 32-bit BGRA. It fills alpha from the mask when the colour bitmap has none, then swaps blue and
 * red. Guards release the bitmaps and the DC on every return path.
 */
#include "platform/window_icon_win.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"

namespace zv::platform {
namespace {

// The group id that windres and the system use for an application's icon.
constexpr WORD kIconResource = 32512;

std::string last_error_text() { return last_os_error_text(); }

// Deletes the GDI bitmap at scope exit; a null bitmap is skipped.
struct BitmapGuard {
  HBITMAP bitmap;
  ~BitmapGuard() {
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

struct DcGuard {
  HDC dc;
  ~DcGuard() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

// The bitmap as 32-bit pixels (B, G, R, A), rows from top to bottom.
std::expected<std::vector<std::uint8_t>, std::string> read_bitmap(HDC dc, HBITMAP bitmap, int width,
                                                                  int height) {
  // Four bytes per pixel, sized before GetDIBits writes into it; 32 x 32 gives 4096 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for a top-down DIB, so the buffer's first row is the icon's top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  int copied =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  // Fewer scan lines than asked (0 on failure) is an error, so a half-filled buffer is never
  // returned.
  if (copied < height) {
    return std::unexpected("GetDIBits copied " + std::to_string(copied) + " of " +
                           std::to_string(height) + " scan lines");
  }
  return pixels;
}

}  // namespace

std::expected<Image, std::string> image_from_icon(HICON icon, int width, int height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::unexpected(last_error_text());
  // The guards are made before the monochrome check, so the mask is freed on that return too.
  BitmapGuard colour{info.hbmColor};
  BitmapGuard mask{info.hbmMask};
  if (info.hbmColor == nullptr) return std::unexpected("monochrome icons are not supported");

  DcGuard dc{CreateCompatibleDC(nullptr)};
  if (dc.dc == nullptr) return std::unexpected(last_error_text());

  auto pixels = read_bitmap(dc.dc, info.hbmColor, width, height);
  if (!pixels) return std::unexpected(pixels.error());

  bool any_alpha = false;
  // Alpha is byte 3 of each BGRA pixel; one nonzero alpha byte means the icon has transparency of
  // its own.
  for (std::size_t i = 3; i < pixels->size(); i += 4) {
    if ((*pixels)[i] != 0) {
      any_alpha = true;
      break;
    }
  }
  if (!any_alpha) {
    // No transparency of its own: the AND mask says which pixels show.
    auto mask_pixels = read_bitmap(dc.dc, info.hbmMask, width, height);
    if (!mask_pixels) return std::unexpected(mask_pixels.error());
    std::size_t count = std::min(pixels->size(), mask_pixels->size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
      (*pixels)[i * 4 + 3] = (*mask_pixels)[i * 4] == 0 ? 255 : 0;
    }
  }

  for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) {
    // GDI gives B, G, R, A; swapping bytes 0 and 2 yields R, G, B, A.
    std::swap((*pixels)[i], (*pixels)[i + 2]);
  }
  return Image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               std::move(*pixels)};
}

std::expected<Image, std::string> default_window_icon(std::span<const unsigned char>) {
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  // GetSystemMetrics gives 0 when it fails, so any size below 1 falls back to 32.
  if (width < 1) width = 32;
  if (height < 1) height = 32;

  // Null names the running executable, where the icon resource is looked up.
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return std::unexpected(last_error_text());

  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                            width, height, LR_DEFAULTCOLOR));
  if (icon == nullptr) return std::unexpected(last_error_text());
  auto image = image_from_icon(icon, width, height);
  // The Image holds its own pixels, so the icon can be destroyed whether the conversion succeeded
  // or not.
  DestroyIcon(icon);
  return image;
}

}  // namespace zv::platform
