/*
 * Wraps the byte arrays produced at build time in spans without copying them. The front-end table
 * is a function-local static, so it is built once and its spans stay valid for the whole run.
 */
#include "config/assets.h"

#include <cstddef>

// Defined in the source that cmake/assets.cmake generates.
namespace zv::config::embedded {
extern const unsigned char index_html_br[];
extern const std::size_t index_html_br_size;
extern const unsigned char icon_32_png[];
extern const std::size_t icon_32_png_size;
}  // namespace zv::config::embedded

namespace zv::config {

std::span<const EmbeddedAsset> embedded_assets() {
  static const EmbeddedAsset table[] = {
      {"/index.html", {embedded::index_html_br, embedded::index_html_br_size}},
  };
  return table;
}

std::span<const unsigned char> icon_32_png() {
  return {embedded::icon_32_png, embedded::icon_32_png_size};
}

// The drag preview has no bytes of its own; it returns the icon's span.
std::span<const unsigned char> drag_preview_png() { return icon_32_png(); }

}  // namespace zv::config
