// URLs and URL patterns for the permission check.
//
// `parse_url` reads an absolute URL (Boost.URL) and normalises it the usual
// way: scheme and host in lower case, a port equal to the scheme's default
// dropped, an empty path with an authority read as "/". `UrlPattern` is a
// small matcher for constructor strings such as "https://zenvora.com/*" or
// "http://localhost:8099/*": scheme and host compared exactly, the port
// explicit or the scheme's default only, path, query and fragment as globs
// where "*" matches any run of characters; a part the pattern leaves out or
// leaves empty (path "/" included) matches anything.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::shell {

struct UrlParts {
  std::string scheme;  // lower case
  std::string user;    // as written (percent-encoded)
  std::string password;
  std::string host;                     // lower case; IPv6 in brackets
  std::optional<std::uint16_t> port;    // none when absent or the default
  std::string path;                     // "/" at least when there is a host
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// The default port of a scheme, or none for schemes without one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Error: the URL parser's name for the failure: "relative URL without a
// base" (no scheme), "empty host" (http, https, ws, wss or ftp without a
// host), "invalid port number", else Boost.URL's message.
std::expected<UrlParts, std::string> parse_url(std::string_view text);

// "scheme://host[:port]" of a parsed URL (the port only when not the default).
std::string origin_text(const UrlParts& url);

class UrlPattern {
 public:
  // Error: why the text is not a pattern this matcher understands.
  static std::expected<UrlPattern, std::string> compile(std::string_view source);

  bool matches(const UrlParts& url) const;
  const std::string& source() const { return source_; }

 private:
  UrlPattern() = default;

  std::string source_;
  std::string scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::optional<std::string> path_;      // none: any
  std::optional<std::string> query_;     // none: any
  std::optional<std::string> fragment_;  // none: any
};

// "*" matches any run of characters (also none), "?" one character; every
// other character itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace zv::shell
