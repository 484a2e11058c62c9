/*
 * Parses and prints Semantic Versioning text and holds the program's own version. Parsing first
 * cuts off the build metadata after the first "+", then the pre-release after the first "-". It
 * checks each of these as dot-separated identifiers, then reads what remains as three
 * dot-separated numbers. package_version parses the compiled-in version once, on its first call.
 */
#include "config/identity.h"

#include <cstdlib>

namespace zv::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view text,
                                                       std::string_view what) {
  if (text.empty()) return std::unexpected("missing " + std::string(what) + " version");
  // "0" alone passes and "01" fails; an empty field was refused just above.
  if (text.size() > 1 && text[0] == '0') {
    return std::unexpected(std::string(what) + " version has a leading zero");
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::unexpected(std::string(what) + " version is not a number");
    auto digit = static_cast<std::uint64_t>(c - '0');
    // The overflow test comes before the multiply. After "1844674407370955161", a final 5 gives
    // exactly UINT64_MAX and passes, while a final 6 exceeds (UINT64_MAX - 6) / 10 and fails.
    if (value > (UINT64_MAX - digit) / 10) {
      return std::unexpected(std::string(what) + " version is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Checks dot-separated identifiers; pre-release ones that are all digits
// must not start with 0.
std::expected<void, std::string> check_identifiers(std::string_view text, bool pre_release) {
  std::string_view what = pre_release ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // Empty text, a leading or trailing dot, or two dots in a row give an empty identifier, so
    // "1.0.0-" and "1.0.0-a..b" both fail.
    if (id.empty()) return std::unexpected("empty " + std::string(what) + " identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return std::unexpected("invalid character in " + std::string(what));
      }
      numeric = numeric && is_digit(c);
    }
    // Only pre-release identifiers are checked for a leading zero: "-01" fails, "+01" passes, and
    // "-0a" passes because it is not all digits.
    if (pre_release && numeric && id.size() > 1 && id[0] == '0') {
      return std::unexpected("numeric pre-release identifier has a leading zero");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // Metadata is cut off first, so a "-" inside it is not taken for a pre-release: "1.0.0+b-1" has
  // build "b-1" and no pre-release. A "-" inside a pre-release stays in it: "1.0.0-a-1" gives
  // "a-1".
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto ok = check_identifiers(build, false); !ok) return std::unexpected(ok.error());
    version.build = build;
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    if (auto ok = check_identifiers(pre, true); !ok) return std::unexpected(ok.error());
    version.pre = pre;
    core = core.substr(0, dash);
  }

  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? core.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) {
      return std::unexpected("missing " + std::string(names[i + 1]) + " version");
    }
    auto number = parse_number(core.substr(0, dot), names[i]);
    if (!number) return std::unexpected(number.error());
    *parts[i] = *number;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  return version;
}

std::string to_string(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

const SemanticVersion& package_version() {
  // kVersion is fixed when the program is built; the tests hold it valid.
  static const SemanticVersion version = [] {
    auto parsed = parse_semantic_version(kVersion);
    // Aborts instead of returning an error, since callers receive a reference and have no error
    // path.
    if (!parsed) std::abort();
    return *parsed;
  }();
  return version;
}

}  // namespace zv::config
