// The compiled-in placeholder page decompresses to offline/index.html.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/assets.h"

namespace zv::config {
namespace {

TEST(EmbeddedAssets, PlaceholderDecompressesToTheCommittedPage) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/offline/index.html", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string page(std::istreambuf_iterator<char>(in), {});

  auto asset = embedded_assets()[0];
  std::string out(page.size() + 64, '\0');
  std::size_t out_size = out.size();
  ASSERT_EQ(BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size,
                                    reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(out_size);
  EXPECT_EQ(out, page);
}

}  // namespace
}  // namespace zv::config
