/*
 * Checks the package's semantic version, the parser for version text, and the required form of the
 * application identifier and default site URL.
 */
#include "config/identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::config {
namespace {

// The package version must equal 3.9.4 with empty pre-release and build fields, and must print
// back as kVersion.
TEST(SemanticVersion, PackageVersionIsThreeNineFour) {
  const SemanticVersion& version = package_version();
  EXPECT_EQ(version, (SemanticVersion{3, 9, 4, "", ""}));
  EXPECT_EQ(to_string(version), "3.9.4");
  EXPECT_EQ(to_string(version), kVersion);
}

// Each valid text must also print back unchanged through to_string, so pre-release and build text
// are kept exactly, including leading zeros in build metadata.
TEST(SemanticVersion, ParsesValidForms) {
  struct Case {
    std::string text;
    SemanticVersion expected;
  };
  const std::vector<Case> cases = {
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-alpha.0valid", {1, 0, 0, "alpha.0valid", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata may start with 0
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+build-1-2", {1, 0, 0, "", "build-1-2"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  // The largest 64-bit value as major number must parse; one more is in the refused list.
  for (const Case& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
    EXPECT_EQ(to_string(*parsed), c.text);
  }
}

// Refused forms: missing or extra numbers, leading zeros in a number or a numeric pre-release
// identifier, and empty identifiers. Also refused are characters outside ASCII letters, digits and
// hyphen, surrounding blanks, a leading "v", and a second plus.
TEST(SemanticVersion, RefusesInvalidForms) {
  const std::vector<std::string> cases = {
      "",          "3",
      "3.9",       "3.9.4.0",
      "v3.9.4",    " 3.9.4",
      "3.9.4 ",    "03.9.4",
      "3.09.4",    "3.9.04",
      "3..4",      "3.9.",
      "-1.0.0",    "1.0.0-",
      "1.0.0+",    "1.0.0-a..b",
      "1.0.0-01",  "1.0.0-a_b",
      "1.0.0+a+b", "1.0.0+é",
      "1.a.0",     "18446744073709551616.0.0",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

TEST(Identity, SettingsHaveTheirRequiredForm) {
  // Lower-case reverse-domain name: labels of [a-z0-9-], top-level domain first.
  const std::string id(kApplicationIdentifier);
  EXPECT_EQ(id, "com.zenvora.desktop");
  for (char c : id) {
    EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') << c;
  }
  // The default site must use https and end in a slash.
  EXPECT_EQ(kDefaultSiteUrl.substr(0, 8), "https://");
  EXPECT_EQ(kDefaultSiteUrl.back(), '/');
  EXPECT_EQ(default_site_url, kDefaultSiteUrl);
}

}  // namespace
}  // namespace zv::config
