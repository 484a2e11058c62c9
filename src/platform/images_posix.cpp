// libpng, told to hand out 8-bit RGBA or BGRA rows whatever the file's colour
// type; BGRA rows are premultiplied afterwards. No gamma is applied, as Windows'
// decoder applies none. A file whose image data ends early is an error, not
// a partly filled picture.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/images.h"

namespace zv::platform {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct Input {
  const unsigned char* data;
  size_t size;
  size_t at;
};

// libpng's callbacks leave by longjmp, so they touch no C++ object.
struct Failure {
  char message[256];
};

void read_input(png_structp png, png_bytep out, size_t count) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  if (in->size - in->at < count) png_error(png, "the PNG data ends too early");
  std::memcpy(out, in->data + in->at, count);
  in->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof(failure->message), "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Destroys the reader on every way out, the longjmp one included.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

uint8_t premultiply(unsigned c, unsigned a) { return static_cast<uint8_t>((c * a + 127) / 255); }

enum class Order { rgba, bgra };

// The pixels of the PNG, four 8-bit channels each, straight alpha.
std::expected<Image, std::string> read_png(std::span<const unsigned char> png, Order order) {
  if (png.size() < sizeof(kPngSignature) ||
      std::memcmp(png.data(), kPngSignature, sizeof(kPngSignature)) != 0) {
    return std::unexpected(std::string("not a PNG image"));
  }

  Input input{png.data(), png.size(), 0};
  Failure failure{};
  Image image;
  std::vector<png_bytep> rows;
  Reader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
  if (reader.png == nullptr) return std::unexpected(std::string("out of memory"));
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return std::unexpected(std::string("out of memory"));

  if (setjmp(png_jmpbuf(reader.png))) return std::unexpected(std::string(failure.message));

  png_set_read_fn(reader.png, &input, read_input);
  png_read_info(reader.png, reader.info);
  png_set_expand(reader.png);  // palette and small grey to 8 bits, tRNS to alpha
  png_set_strip_16(reader.png);
  png_set_gray_to_rgb(reader.png);
  if (order == Order::bgra) png_set_bgr(reader.png);
  png_set_filler(reader.png, 0xff, PNG_FILLER_AFTER);  // opaque alpha where none
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);

  const png_uint_32 width = png_get_image_width(reader.png, reader.info);
  const png_uint_32 height = png_get_image_height(reader.png, reader.info);
  const unsigned long long size = 4ULL * width * height;
  // The same bound as the windows decoder, whose copy counts in 32 bits.
  if (size > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(std::string("the image is too large"));
  }
  if (png_get_rowbytes(reader.png, reader.info) != 4ULL * width) {
    return std::unexpected(std::string("unexpected PNG pixel layout"));
  }
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(size));
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.rgba.data() + 4ULL * width * y;
  png_read_image(reader.png, rows.data());
  png_read_end(reader.png, nullptr);
  return image;
}

}  // namespace

std::expected<Image, std::string> decode_png_rgba(std::span<const unsigned char> png) {
  return read_png(png, Order::rgba);
}

std::expected<Bitmap, std::string> decode_png_premultiplied_bgra(
    std::span<const unsigned char> png) {
  auto image = read_png(png, Order::bgra);
  if (!image) return std::unexpected(std::move(image.error()));
  Bitmap bitmap{image->width, image->height, std::move(image->rgba)};
  for (size_t i = 0; i < bitmap.bgra.size(); i += 4) {
    uint8_t* p = bitmap.bgra.data() + i;
    p[0] = premultiply(p[0], p[3]);
    p[1] = premultiply(p[1], p[3]);
    p[2] = premultiply(p[2], p[3]);
  }
  return bitmap;
}

}  // namespace zv::platform
