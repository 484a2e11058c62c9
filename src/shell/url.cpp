#include "shell/url.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>

namespace zv::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z'))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Schemes whose URLs always have a host.
bool needs_host(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

constexpr std::string_view kNoScheme = "relative URL without a base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kBadPort = "invalid port number";

// The failures URL parsers name, told from the text itself: Boost's names
// ("mismatch", "need more") mean little to a reader, and Boost lets a port
// such as "80a" through as port 80 and a path "a".
std::optional<std::string_view> common_failure(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(lower(text.substr(0, colon)))) {
    return kNoScheme;
  }
  std::string scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) {
    if (needs_host(scheme)) return kEmptyHost;
    return std::nullopt;
  }
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close != std::string_view::npos) {
      host = authority.substr(0, close + 1);
      if (authority.substr(close + 1).starts_with(':')) port = authority.substr(close + 2);
    }
  } else if (size_t sep = authority.find(':'); sep != std::string_view::npos) {
    host = authority.substr(0, sep);
    port = authority.substr(sep + 1);
  }
  if (host.empty() && needs_host(scheme)) return kEmptyHost;
  if (!port.empty() && !parse_port(port)) return kBadPort;
  return std::nullopt;
}

// A port equal to the scheme's default counts as no port.
std::optional<std::uint16_t> effective_port(std::string_view scheme,
                                            std::optional<std::uint16_t> port) {
  if (port && default_port(scheme) == port) return std::nullopt;
  return port;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<UrlParts, std::string> parse_url(std::string_view text) {
  if (auto name = common_failure(text)) return std::unexpected(std::string(*name));
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::unexpected(parsed.error().message());
  boost::urls::url url(*parsed);
  url.normalize();

  UrlParts out;
  out.scheme = lower(url.scheme());
  if (url.has_userinfo()) {
    out.user = std::string(url.encoded_user());
    out.password = std::string(url.encoded_password());
  }
  out.host = lower(url.encoded_host());
  if (url.has_port()) {
    auto port = parse_port(url.port());
    if (!port && !url.port().empty()) return std::unexpected(std::string(kBadPort));
    out.port = effective_port(out.scheme, port);
  }
  out.path = std::string(url.encoded_path());
  if (out.path.empty() && url.has_authority()) out.path = "/";
  if (url.has_query()) out.query = std::string(url.encoded_query());
  if (url.has_fragment()) out.fragment = std::string(url.encoded_fragment());
  return out;
}

std::string origin_text(const UrlParts& url) {
  std::string out = url.scheme + "://" + url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear for the patterns used
  // here, never exponential.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view source) {
  const auto fail = [&](std::string why) {
    return std::unexpected("invalid URL pattern \"" + std::string(source) + "\": " + why);
  };
  UrlPattern pattern;
  pattern.source_ = std::string(source);

  size_t sep = source.find("://");
  if (sep == std::string_view::npos) return fail("no \"://\" after the scheme");
  pattern.scheme_ = lower(source.substr(0, sep));
  if (!valid_scheme(pattern.scheme_)) return fail("the scheme must be a plain scheme name");
  std::string_view rest = source.substr(sep + 3);

  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = userinfo.find(':');
    pattern.user_ = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos)
      pattern.password_ = std::string(userinfo.substr(colon + 1));
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("unclosed \"[\" in the host");
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("text after the IPv6 host");
      port = after.substr(1);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("no host");
  if (host.find_first_of("*?{}()+\\ ") != std::string_view::npos) {
    return fail("the host must be written out in full");
  }
  pattern.host_ = lower(host);
  if (authority.find(':') != std::string_view::npos && !authority.ends_with(']')) {
    auto number = parse_port(port);
    if (!number) return fail("invalid port");
    pattern.port_ = effective_port(pattern.scheme_, number);
  }

  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(path.size());
  if (!path.empty() && path != "/" && path != "/*") pattern.path_ = std::string(path);

  if (!rest.empty() && rest.front() == '?') {
    std::string_view query = rest.substr(
        1, rest.find('#') == std::string_view::npos ? std::string_view::npos : rest.find('#') - 1);
    rest.remove_prefix(1 + query.size());
    if (!query.empty() && query != "*") pattern.query_ = std::string(query);
  }
  if (!rest.empty() && rest.front() == '#') {
    std::string_view fragment = rest.substr(1);
    if (!fragment.empty() && fragment != "*") pattern.fragment_ = std::string(fragment);
  }
  return pattern;
}

bool UrlPattern::matches(const UrlParts& url) const {
  if (url.scheme != scheme_ || url.host != host_ || url.port != port_) return false;
  if (user_ && url.user != *user_) return false;
  if (password_ && url.password != *password_) return false;
  if (path_ && !glob_match(*path_, url.path)) return false;
  if (query_ && !glob_match(*query_, url.query.value_or(""))) return false;
  if (fragment_ && !glob_match(*fragment_, url.fragment.value_or(""))) return false;
  return true;
}

}  // namespace zv::shell
