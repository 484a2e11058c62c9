// URLs by the WHATWG URL standard, and URL patterns for the permission check.
//
// `parse_url` is the standard's basic URL parser for an absolute URL (no
// base): it trims C0 controls and spaces at both ends, drops tabs and
// newlines, lower-cases the scheme, runs the host parser (percent-decoding,
// domain to ASCII through the system's IDNA service, IPv4 and IPv6 forms,
// opaque hosts), drops a default port, resolves dot segments, percent-encodes
// each component with its own set and handles "file:" with drive letters.
// `serialize_url` is the standard's URL serializer. `UrlPattern` matches
// constructor strings such as "https://zenvora.com/*": scheme, host and port
// as the parser reads them, the port explicit or the scheme's default only,
// path, query and fragment as globs where "*" matches any run of
// characters; a part the pattern leaves out or leaves empty (path "/"
// included) matches anything. Everything here is callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::shell {

struct UrlParts {
  std::string scheme;    // lower case
  std::string user;      // percent-encoded
  std::string password;  // percent-encoded
  // Serialized: a lower-case ASCII domain, dotted IPv4, IPv6 in brackets, an
  // opaque host, or empty ("file:///x"; also when there is no host at all).
  std::string host;
  bool has_host = false;                // false: no "//" authority ("mailto:a")
  std::optional<std::uint16_t> port;    // none when absent or the default
  std::string path;                     // serialized: "/a/b", or the opaque path
  bool opaque_path = false;             // "mailto:a", "about:blank"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// Why a text is no absolute URL: the kinds of failure the standard names.
enum class UrlFailure {
  kMissingSchemeNonRelativeUrl,
  kHostMissing,
  kPortOutOfRange,
  kPortInvalid,
  kDomainToAscii,
  kDomainInvalidCodePoint,
  kHostInvalidCodePoint,
  kIPv4TooManyParts,
  kIPv4NonNumericPart,
  kIPv4OutOfRangePart,
  kIPv6Unclosed,
  kIPv6InvalidCompression,
  kIPv6TooManyPieces,
  kIPv6MultipleCompression,
  kIPv6InvalidCodePoint,
  kIPv6TooFewPieces,
  kIPv4InIPv6TooManyPieces,
  kIPv4InIPv6InvalidCodePoint,
  kIPv4InIPv6OutOfRangePart,
  kIPv4InIPv6TooFewParts,
};

// The standard's name of the failure: "host-missing", "IPv4-too-many-parts".
std::string_view url_failure_name(UrlFailure failure);

// The readable text the program shows: "relative URL without a base",
// "empty host", "invalid port number", "invalid IPv4 address: ...".
std::string_view url_failure_text(UrlFailure failure);

// The default port of a special scheme, or none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The parsed record or the failure's kind. The text is read as UTF-8, each
// invalid sequence as U+FFFD.
std::expected<UrlParts, UrlFailure> parse_url_record(std::string_view text);

// The same, with the failure as its readable text (url_failure_text).
std::expected<UrlParts, std::string> parse_url(std::string_view text);

// The standard serialization of a parsed URL; ASCII.
std::string serialize_url(const UrlParts& url);

// "scheme://host[:port]" of a parsed URL (the port only when not the
// default); an origin only when the host is not empty, which callers check.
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
