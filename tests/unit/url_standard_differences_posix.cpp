#include "unit/url_standard_differences.h"

namespace zv::test {

const std::vector<UrlDifference>& url_standard_differences() {
  // libidn2 follows IDNA2008, which disallows symbols that the standard's
  // UTS #46 mapping lets through.
  static const std::vector<UrlDifference> differences = {
      {"ftp://%e2%98%83", "IDNA2008 disallows U+2603 (libidn2)"},
      {"https://%e2%98%83", "IDNA2008 disallows U+2603 (libidn2)"},
  };
  return differences;
}

}  // namespace zv::test
