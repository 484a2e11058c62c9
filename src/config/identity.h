// The program's identity and the settings its configuration fixes, all
// compiled in. Nothing here changes at run time; everything is safe to read
// from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "config/version.h"

namespace zv::config {

// Reverse-domain name in lower case. The records folder, the web view's
// profile and the single-instance names derive from it.
inline constexpr std::string_view kApplicationIdentifier = "com.zenvora.desktop";
inline constexpr std::string_view kProductName = "Zenvora";
inline constexpr std::string_view kMainExecutableName = "Zenvora";
inline constexpr std::string_view kVersion = ZV_VERSION;
// The publisher: company name and rights holder in the version block.
inline constexpr std::string_view kPublisher = "Zenvora";

// The built-in site address (https, ending in "/"). The placeholder page
// carries the same text.
inline constexpr std::string_view kDefaultSiteUrl = "https://zenvora.com/";
inline constexpr std::string_view default_site_url = kDefaultSiteUrl;

// Package information.
inline constexpr std::string_view kPackageName = "zenvora";
inline constexpr std::string_view kPackageDisplayName = "Zenvora";
inline constexpr std::string_view kPackageDescription = "Zenvora masaüstü programı";
inline constexpr std::string_view kPackageAuthors = "";

// Front-end folder, relative to the configuration, and the bundle icons in
// their order.
inline constexpr std::string_view kFrontendDir = "../offline";
inline constexpr std::array<std::string_view, 4> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};

// A version as Semantic Versioning 2.0.0 writes it:
// MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD].
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated pre-release identifiers; empty when none
  std::string build;  // dot-separated build metadata; empty when none

  bool operator==(const SemanticVersion&) const = default;
};

// Parses `text` strictly: no leading "v", no white space, no leading zeros in
// numbers or numeric pre-release identifiers, no empty identifiers, numbers
// that fit in 64 bits. The error is a short English text.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// The text form: parse_semantic_version(to_string(v)) == v.
std::string to_string(const SemanticVersion& version);

// kVersion, parsed.
const SemanticVersion& package_version();

}  // namespace zv::config
