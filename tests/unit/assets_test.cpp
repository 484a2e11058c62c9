// The compiled-in files and the committed icons they come from.
#include "config/assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/identity.h"
#include "platform/images.h"
#include "source_files.h"

namespace zv::config {
namespace {

using Bytes = std::vector<unsigned char>;
using test::read_source_file;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Checks the PNG form the icons must have: 8-bit RGBA, not interlaced, exactly
// IHDR + one IDAT + IEND, `size` pixels square, readable by the platform's
// decoder (which also checks every chunk's checksum).
void expect_icon_png(std::span<const unsigned char> png, std::uint32_t size,
                     const std::string& name) {
  SCOPED_TRACE(name);
  auto image = platform::decode_png_rgba(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, size);
  EXPECT_EQ(image->height, size);
  // The header is the first chunk, its fields at fixed places.
  ASSERT_GE(png.size(), 33u);
  const unsigned char* h = &png[16];
  EXPECT_EQ(h[8], 8);   // bits per channel
  EXPECT_EQ(h[9], 6);   // RGBA
  EXPECT_EQ(h[12], 0);  // not interlaced
  std::vector<std::string> chunks;
  for (std::size_t pos = 8; pos + 12 <= png.size(); pos += 12 + be32(&png[pos])) {
    chunks.emplace_back(reinterpret_cast<const char*>(&png[pos + 4]), 4);
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

std::string page_text() {
  Bytes page = read_source_file("offline/index.html");
  return std::string(page.begin(), page.end());
}

TEST(EmbeddedAssets, FrontEndHoldsOnlyTheCompressedPlaceholder) {
  auto assets = embedded_assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].path, "/index.html");
  // Brotli at the highest quality makes this page well under its own size.
  EXPECT_GT(assets[0].brotli.size(), 0u);
  EXPECT_LT(assets[0].brotli.size(), page_text().size());
}

TEST(EmbeddedAssets, IconIsTheCommittedThirtyTwoPixelPng) {
  Bytes committed = read_source_file("icons/32x32.png");
  auto icon = icon_32_png();
  EXPECT_EQ(Bytes(icon.begin(), icon.end()), committed);
  auto drag = drag_preview_png();
  EXPECT_EQ(Bytes(drag.begin(), drag.end()), committed);
  expect_icon_png(drag, 32, "drag_preview_png");
}

TEST(PlaceholderPage, HasTheRequiredShape) {
  const std::string page = page_text();
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare LF at " << i;
    }
    if (page[i] == '\r') {
      ASSERT_TRUE(i + 1 < page.size() && page[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_EQ(page.rfind("<!doctype html>\r\n<html lang=\"tr\">\r\n", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Zenvora</title>"), std::string::npos);
  EXPECT_NE(page.find("<!-- The program opens the Zenvora site directly; this page is only the "
                      "required bundle placeholder. -->"),
            std::string::npos);
  // replace(), not assignment: the placeholder must leave no history entry.
  const std::string redirect = "location.replace(\"" + std::string(kDefaultSiteUrl) + "\")";
  EXPECT_NE(page.find(redirect), std::string::npos);
  // One script, nothing else that loads or shows anything.
  EXPECT_EQ(page.find("<script"), page.rfind("<script"));
  for (const char* absent : {"<style", "<link", "src=", "<p", "<div"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
}

TEST(Icons, CommittedFilesHaveTheirSizesAndForm) {
  for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 256u}) {
    std::string name = "icons/png/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    expect_icon_png(read_source_file(name), size, name);
  }
  expect_icon_png(read_source_file("icons/32x32.png"), 32, "32x32.png");
  expect_icon_png(read_source_file("icons/128x128.png"), 128, "128x128.png");
  expect_icon_png(read_source_file("icons/128x128@2x.png"), 256, "128x128@2x.png");
  EXPECT_EQ(read_source_file("icons/32x32.png"), read_source_file("icons/png/32x32.png"));
  EXPECT_EQ(read_source_file("icons/128x128@2x.png"), read_source_file("icons/png/256x256.png"));
}

TEST(Icons, IcoHoldsTheSixPngs) {
  Bytes ico = read_source_file("icons/icon.ico");
  auto le16 = [&](std::size_t p) { return ico[p] | (ico[p + 1] << 8); };
  auto le32 = [&](std::size_t p) {
    return std::uint32_t(le16(p)) | (std::uint32_t(le16(p + 2)) << 16);
  };
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(le16(0), 0);
  EXPECT_EQ(le16(2), 1);  // icon, not cursor
  ASSERT_EQ(le16(4), 6);
  const unsigned sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::size_t e = 6 + 16 * i;
    EXPECT_EQ(ico[e], sizes[i] == 256 ? 0 : sizes[i]);
    EXPECT_EQ(ico[e + 1], sizes[i] == 256 ? 0 : sizes[i]);
    EXPECT_EQ(le16(e + 4), 1);   // planes
    EXPECT_EQ(le16(e + 6), 32);  // bits per pixel
    std::uint32_t length = le32(e + 8), offset = le32(e + 12);
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    std::string name =
        "icons/png/" + std::to_string(sizes[i]) + "x" + std::to_string(sizes[i]) + ".png";
    EXPECT_EQ(Bytes(ico.begin() + offset, ico.begin() + offset + length), read_source_file(name));
  }
}

}  // namespace
}  // namespace zv::config
