#include "unit/url_standard_differences.h"

namespace zv::test {

const std::vector<UrlDifference>& url_standard_differences() {
  // Wine's IdnToAscii maps as IDNA2003 did; the standard keeps U+00DF.
  static const std::vector<UrlDifference> differences = {
      {"https://fa\xC3\x9F.ExAmPlE/", "IDNA2003 maps U+00DF to \"ss\" (Wine's IdnToAscii)"},
  };
  return differences;
}

}  // namespace zv::test
