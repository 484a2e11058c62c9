// The rows of the URL standard's conformance data that this target's IDNA
// service maps otherwise than the standard (the README names the services).
#pragma once

#include <vector>

namespace zv::test {

struct UrlDifference {
  const char* input;  // the row's input, UTF-8
  const char* why;
};

const std::vector<UrlDifference>& url_standard_differences();

}  // namespace zv::test
