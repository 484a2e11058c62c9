#include "shell/url.h"

namespace zv::shell {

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

// The pattern is read by the URL parser, so that its scheme, host and port
// are normalised exactly as the page addresses it is matched against. The
// raw text is looked at only for what a pattern says beyond a URL: whether
// it names user or password at all, and that its host and port are written
// out in full.
std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view source) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected("invalid URL pattern \"" + std::string(source) +
                           "\": " + std::string(why));
  };
  UrlPattern pattern;
  pattern.source_ = std::string(source);

  size_t sep = source.find("://");
  if (sep == std::string_view::npos) return fail("no \"://\" after the scheme");
  std::string_view rest = source.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::optional<std::string_view> userinfo;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close != std::string_view::npos && close + 1 < authority.size()) {
      host = authority.substr(0, close + 1);
      if (authority[close + 1] == ':') port = authority.substr(close + 2);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("no host");
  if (host.find_first_of("*?{}()+") != std::string_view::npos) {
    return fail("the host must be written out in full");
  }
  if (port && port->empty()) return fail("invalid port");

  auto url = parse_url(source);
  if (!url) return fail(url.error());
  if (source.substr(0, sep).find_first_of("*?{}()+") != std::string_view::npos ||
      url->scheme.size() != sep) {
    return fail("the scheme must be a plain scheme name");
  }
  if (!url->has_host || url->host.empty()) return fail("no host");
  pattern.scheme_ = url->scheme;
  pattern.host_ = url->host;
  pattern.port_ = url->port;
  if (userinfo) {
    pattern.user_ = url->user;
    if (userinfo->find(':') != std::string_view::npos) pattern.password_ = url->password;
  }
  if (!url->path.empty() && url->path != "/" && url->path != "/*") pattern.path_ = url->path;
  if (url->query && !url->query->empty() && *url->query != "*") pattern.query_ = *url->query;
  if (url->fragment && !url->fragment->empty() && *url->fragment != "*") {
    pattern.fragment_ = *url->fragment;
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
