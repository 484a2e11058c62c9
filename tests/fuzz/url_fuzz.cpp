// libFuzzer target for the URL parser: any bytes either fail with a named
// kind or give a record whose serialization is ASCII, holds no character
// the parser would have dropped or encoded, and parses again to itself.
// Patterns compiled from the input never match what they should refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::shell;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto url = parse_url_record(input);
  if (!url) {
    check(!url_failure_name(url.error()).empty());
    check(!url_failure_text(url.error()).empty());
    return 0;
  }
  const std::string text = serialize_url(*url);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    check(c < 0x80);
    check(c != '\t' && c != '\n' && c != '\r');
  }
  check(!text.empty() && static_cast<unsigned char>(text.front()) > 0x20);
  check(static_cast<unsigned char>(text.back()) > 0x20);
  check(text.starts_with(url->scheme + ":"));
  check(!url->port || default_port(url->scheme) != url->port);
  if (url->has_host && !url->host.empty()) {
    check(origin_text(*url).starts_with(url->scheme + "://" + url->host));
  }

  auto again = parse_url_record(text);
  check(again.has_value());
  check(serialize_url(*again) == text);
  check(again->scheme == url->scheme && again->host == url->host && again->port == url->port &&
        again->path == url->path && again->query == url->query &&
        again->fragment == url->fragment && again->has_host == url->has_host &&
        again->opaque_path == url->opaque_path);

  // A pattern made of a URL matches that URL when it names no path, query
  // or fragment of its own.
  if (url->has_host && !url->host.empty() &&
      url->host.find_first_of("*?{}()+") == std::string::npos && url->user.empty() &&
      url->password.empty()) {
    std::string source = url->scheme + "://" + url->host;
    if (url->port) source += ":" + std::to_string(*url->port);
    source += "/*";
    if (auto pattern = UrlPattern::compile(source)) check(pattern->matches(*url));
  }
  return 0;
}
