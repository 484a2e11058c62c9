// The fixture of the tests that open windows of another desktop client.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foreign_windows.h"

namespace zv::test {

// A test of the window services: skipped where there is no desktop; opens
// windows of another client, failing the test when that fails.
class ForeignWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (auto why = desktop_missing()) GTEST_SKIP() << *why;
  }

  static std::unique_ptr<ForeignWindows> open(const std::vector<std::string>& titles) {
    std::string why;
    auto windows = ForeignWindows::open(titles, why);
    EXPECT_NE(windows, nullptr) << why;
    return windows;
  }
};

}  // namespace zv::test
