// Host names where libidn2 follows the URL standard's mapping and Windows'
// IdnToAscii under Wine does not (it maps as IDNA2003 did): the host rows.
#include <gtest/gtest.h>

#include "shell/url.h"

namespace zv::shell {
namespace {

TEST(ParseUrlHost, NonTransitionalMappingAndJoiners) {
  // U+00DF stays a letter of its own rather than becoming "ss".
  auto sharp_s = parse_url_record("http://fa\xC3\x9F.example/");
  ASSERT_TRUE(sharp_s);
  EXPECT_EQ(serialize_url(*sharp_s), "http://xn--fa-hia.example/");

  // A zero-width joiner outside the context that allows it is refused.
  auto joiner = parse_url_record(
      "http://a\xE2\x80\x8D"
      "b.example/");
  ASSERT_FALSE(joiner);
  EXPECT_EQ(url_failure_name(joiner.error()), "domain-to-ASCII");
}

}  // namespace
}  // namespace zv::shell
