// The compiled-in placeholder page decompresses to offline/index.html.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <string>

#include "config/assets.h"
#include "source_files.h"

namespace zv::config {
namespace {

// Reads the committed page from the source tree and checks that the first embedded asset's brotli
// data decompresses to the same bytes.
TEST(EmbeddedAssets, PlaceholderDecompressesToTheCommittedPage) {
  const auto committed = test::read_source_file("offline/index.html");
  ASSERT_FALSE(committed.empty());
  const std::string page(committed.begin(), committed.end());

  auto asset = embedded_assets()[0];
  // The 64 spare bytes let a longer output fail at the comparison. out_size carries the capacity
  // in and the decoded length out.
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
