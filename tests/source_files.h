// The committed files of the source tree, for the tests that compare what the
// program builds in with what is checked in (ZV_SOURCE_DIR: the tree's root).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zv::test {

// The bytes of a file of the tree (path relative to its root); a file that
// cannot be read fails the test and gives nothing.
inline std::vector<unsigned char> read_source_file(const std::string& relative) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zv::test
