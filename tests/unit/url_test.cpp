// The URL parser against the URL standard's rules, state by state: what it
// accepts with the serialization the rules give, and what it refuses with
// the kind of failure. Every state that an absolute URL (no base) reaches
// has rows; the states that need a base URL (relative, relative slash,
// special relative or authority) cannot run here.
#include "shell/url.h"

#include <gtest/gtest.h>

namespace zv::shell {
namespace {

struct Accepted {
  const char* input;
  const char* serialized;
};

void expect_accepted(const Accepted& c) {
  auto url = parse_url_record(c.input);
  ASSERT_TRUE(url) << c.input << ": " << url_failure_name(url.error());
  const std::string text = serialize_url(*url);
  EXPECT_EQ(text, c.serialized) << c.input;
  // The serialization reads back as itself.
  auto again = parse_url_record(text);
  ASSERT_TRUE(again) << text;
  EXPECT_EQ(serialize_url(*again), text) << c.input;
}

TEST(ParseUrl, AcceptsAndSerializesAsTheRulesSay) {
  const Accepted cases[] = {
      // Input: C0 controls and spaces trimmed at both ends, tabs and
      // newlines dropped everywhere.
      {"\x01 http://example.com/ \x1f", "http://example.com/"},
      {" http://localhost:8099/a b ", "http://localhost:8099/a%20b"},
      {"ht\ttp://exa\nmple.com/p\ra", "http://example.com/pa"},
      // Scheme start and scheme: lower-cased, letters, digits, "+-.".
      {"HTTP://EXAMPLE.COM/", "http://example.com/"},
      {"a+b-c.d9:x", "a+b-c.d9:x"},
      // Special authority slashes: "//" may be missing or short.
      {"http:example.com/a", "http://example.com/a"},
      {"http:localhost:8099", "http://localhost:8099/"},
      {"http:/example.com/", "http://example.com/"},
      // Special authority ignore slashes: any run of "/" and "\".
      {"https:\\\\\\/example.com", "https://example.com/"},
      {"http://///example.com//x", "http://example.com//x"},
      // Authority: credentials, the userinfo set, a second "@".
      {"http://user:pa ss@example.com/", "http://user:pa%20ss@example.com/"},
      {"http://a@b@example.com/", "http://a%40b@example.com/"},
      {"http://:pw@example.com/", "http://:pw@example.com/"},
      {"http://u:@example.com/", "http://u@example.com/"},
      {"http://:@example.com/", "http://example.com/"},
      {"http://u|v@h/", "http://u%7Cv@h/"},
      {"foo://\xC3\xBC;=[@h", "foo://%C3%BC%3B%3D%5B@h"},
      // Host: domains percent-decoded and lower-cased, a final dot kept.
      {"http://EXAMPLE.com.:80/", "http://example.com./"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://%2e/", "http://./"},
      {"http://XN--A.com/", "http://xn--a.com/"},  // ASCII names are only lower-cased
      // Host: a name that ends in a number is an IPv4 address.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://1.2.3.09a/", "http://1.2.3.09a/"},  // "09a" is no number
      // Host: IPv6, the first longest run of zeros compressed.
      {"http://[0:0::1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
      {"http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},
      {"http://[ABCD::]/", "http://[abcd::]/"},
      {"http://[0:0:0:0:0:0:0:0]/", "http://[::]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:102:304]/"},
      // Host: opaque for other schemes, kept as written but for the C0 set.
      {"foo://EXAMPLE.255:1/", "foo://EXAMPLE.255:1/"},
      {"foo://ex%zz\xC3\xA9/", "foo://ex%zz%C3%A9/"},
      {"foo://", "foo://"},
      {"foo:///x", "foo:///x"},
      // Port: digits only, the scheme's default dropped.
      {"http://h:0080/", "http://h/"},
      {"http://h:/", "http://h/"},
      {"http://h:65535", "http://h:65535/"},
      {"https://h:80/", "https://h:80/"},
      {"foo://h:80/", "foo://h:80/"},
      {"ws://h:80/x", "ws://h/x"},
      {"wss://h:443", "wss://h/"},
      {"ftp://h:21/", "ftp://h/"},
      // File, file slash, file host: drive letters, "localhost".
      {"file:///C:/x/../../y", "file:///C:/y"},
      {"file:///C|/demo", "file:///C:/demo"},
      {"file://localhost/etc", "file:///etc"},
      {"file://LOCALHOST/x", "file:///x"},
      {"file://loc%61lhost/", "file:///"},
      {"file://host/share/x", "file://host/share/x"},
      {"file:c:\\a\\b", "file:///c:/a/b"},
      {"file://c|/x", "file:///c:/x"},
      {"file://c:", "file:///c:"},
      {"FILE:/x", "file:///x"},
      {"file:", "file:///"},
      {"file:?q#f", "file:///?q#f"},
      {"file:\\\\host\\x", "file://host/x"},
      // Path start and path: dot segments (also as %2e), "\" in special
      // URLs, the path set.
      {"http://h/a/./b/../c/%2e/%2E%2e/d", "http://h/a/d"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a/.", "http://h/a/"},
      {"http://h/a/.%2E/x", "http://h/x"},
      {"http://h/...", "http://h/..."},
      {"http://h/a b/\xC3\xBC{}^`|\"<>", "http://h/a%20b/%C3%BC%7B%7D%5E%60|%22%3C%3E"},
      {"http://h\\a\\b", "http://h/a/b"},
      {"http://h", "http://h/"},
      {"http://h?q", "http://h/?q"},
      {"foo:/a\\b/./c", "foo:/a\\b/c"},
      {"foo:/.//x", "foo:/.//x"},  // never "foo://x"
      {"foo://h", "foo://h"},
      {"foo://h?q", "foo://h?q"},
      {"foo://h#f", "foo://h#f"},
      // Opaque path: the C0 set only; a blank before "?" or "#" encoded.
      {"mailto:Joe <j@x.y>", "mailto:Joe <j@x.y>"},
      {"about:blank", "about:blank"},
      {"sc:a b ?q", "sc:a b%20?q"},
      {"sc:\xC3\xBC\x7F", "sc:%C3%BC%7F"},
      {"sc:", "sc:"},
      // Query: the special-query set for special schemes, the query set
      // (which keeps "'") for others.
      {"http://h/?a b\"<>'`", "http://h/?a%20b%22%3C%3E%27`"},
      {"foo://h/?'", "foo://h/?'"},
      {"http://h/?\xC3\xBC", "http://h/?%C3%BC"},
      {"http://h/?", "http://h/?"},
      // Fragment: the fragment set; a second "#" stays.
      {"http://h/#a b`\"<>#\xC3\xBC", "http://h/#a%20b%60%22%3C%3E#%C3%BC"},
      {"http://h/#", "http://h/#"},
      // Invalid UTF-8 is read as U+FFFD.
      {"http://h/\xFF", "http://h/%EF%BF%BD"},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(ParseUrl, InternationalNamesGoThroughTheSystemsMapping) {
  // Rows on which libidn2 and Windows' IdnToAscii (also Wine's) agree with
  // the standard's mapping.
  const Accepted cases[] = {
      {"http://B\xC3\xBC"
       "cher.example/",
       "http://xn--bcher-kva.example/"},
      {"http://B\xC3\x9C"
       "CHER.example/",
       "http://xn--bcher-kva.example/"},
      {"http://caf\xC3\xA9.com/", "http://xn--caf-dma.com/"},
      {"http://%C3%BC.example/", "http://xn--tda.example/"},
      // Fullwidth letters map to ASCII ones.
      {"http://\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85"
       ".com/",
       "http://example.com/"},
      // The ideographic full stop separates labels.
      {"http://a\xE3\x80\x82"
       "b/",
       "http://a.b/"},
      // Circled digits map to digits: the name is then an IPv4 address.
      {"https://\xE2\x91\xA0.\xE2\x91\xA1.\xE2\x91\xA2.\xE2\x91\xA3/", "https://1.2.3.4/"},
      // Beside a non-ASCII label, an ASCII label is only lower-cased.
      {"http://AB--c.caf\xC3\xA9/", "http://ab--c.xn--caf-dma/"},
      {"http://a..caf\xC3\xA9/", "http://a..xn--caf-dma/"},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(ParseUrl, RefusesWithTheFailuresName) {
  struct Refused {
    const char* input;
    const char* name;
  } cases[] = {
      // No scheme: there is no base to resolve against.
      {"", "missing-scheme-non-relative-URL"},
      {" \t\n ", "missing-scheme-non-relative-URL"},
      {"example.com", "missing-scheme-non-relative-URL"},
      {"/app/index.html", "missing-scheme-non-relative-URL"},
      {"1http://h/", "missing-scheme-non-relative-URL"},
      {"ht tp://h", "missing-scheme-non-relative-URL"},
      {"null", "missing-scheme-non-relative-URL"},
      // Authority and host: a special URL needs a host.
      {"https://", "host-missing"},
      {"http://?x", "host-missing"},
      {"http://#x", "host-missing"},
      {"http://:8099/", "host-missing"},
      {"http://user@:8099/", "host-missing"},
      {"http://user@/", "host-missing"},
      {"https://user:pass@", "host-missing"},
      {"foo://:1/", "host-missing"},
      {"foo://u@/", "host-missing"},
      // Port.
      {"http://localhost:99999/", "port-out-of-range"},
      {"http://h:65536/", "port-out-of-range"},
      {"http://h:99999999999999999999999/", "port-out-of-range"},
      {"http://localhost:80a/", "port-invalid"},
      {"http://h:-1/", "port-invalid"},
      {"https://example.com:demo", "port-invalid"},
      {"http://[::1]:x/", "port-invalid"},
      {"foo://h:x", "port-invalid"},
      // Domains: forbidden code points, also percent-encoded ones.
      {"http://a b.com/", "domain-invalid-code-point"},
      {"https://ex ample.org/", "domain-invalid-code-point"},
      {"http://exa%23mple.org/", "domain-invalid-code-point"},
      {"http://a%00b/", "domain-invalid-code-point"},
      {"http://a<b/", "domain-invalid-code-point"},
      {"http://a^b/", "domain-invalid-code-point"},
      {"http://a%zzb/", "domain-invalid-code-point"},
      {"http://a\x7f"
       "b/",
       "domain-invalid-code-point"},
      {"file://exa mple/", "domain-invalid-code-point"},
      // Domains the IDNA mapping refuses: a byte that is no UTF-8 decodes
      // to U+FFFD.
      {"http://%ff/", "domain-to-ASCII"},
      {"http://a.\xEF\xBF\xBD/", "domain-to-ASCII"},
      // Opaque hosts.
      {"foo://exa[mple.org", "host-invalid-code-point"},
      {"foo://a b/", "host-invalid-code-point"},
      {"foo://a<b/", "host-invalid-code-point"},
      // IPv4: a name that ends in a number must be an address.
      {"http://1.2.3.4.5/", "IPv4-too-many-parts"},
      {"http://1.2.3.4.5./", "IPv4-too-many-parts"},
      {"http://test.42/", "IPv4-non-numeric-part"},
      {"http://example.255/", "IPv4-non-numeric-part"},
      {"http://1..2/", "IPv4-non-numeric-part"},
      {"http://09/", "IPv4-non-numeric-part"},
      {"http://08/", "IPv4-non-numeric-part"},
      {"http://0.08/", "IPv4-non-numeric-part"},
      {"http://a.0x/", "IPv4-non-numeric-part"},
      {"http://256.0.0.1/", "IPv4-out-of-range-part"},
      {"http://255.255.4000.1/", "IPv4-out-of-range-part"},
      {"http://1.2.3.256/", "IPv4-out-of-range-part"},
      {"http://1.16777216/", "IPv4-out-of-range-part"},
      {"http://4294967296/", "IPv4-out-of-range-part"},
      {"http://0x100000000/", "IPv4-out-of-range-part"},
      {"http://99999999999999999999999/", "IPv4-out-of-range-part"},
      // IPv6.
      {"http://[::1/", "IPv6-unclosed"},
      {"http://[::1]x/", "IPv6-unclosed"},
      {"foo://[::1", "IPv6-unclosed"},
      {"http://[:1]/", "IPv6-invalid-compression"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
      {"http://[1:2:3:4:5:6:7::8]/", "IPv6-too-many-pieces"},
      {"http://[1::1::1]/", "IPv6-multiple-compression"},
      {"http://[1:2:3!:4]/", "IPv6-invalid-code-point"},
      {"http://[1:2:3:]/", "IPv6-invalid-code-point"},
      {"http://[12345::]/", "IPv6-invalid-code-point"},
      {"http://[www.example.com]/", "IPv6-invalid-code-point"},
      {"http://[0:0::%31]/", "IPv6-invalid-code-point"},
      {"http://[1:2:3]/", "IPv6-too-few-pieces"},
      {"http://[]/", "IPv6-too-few-pieces"},
      {"http://[1:1:1:1:1:1:1:127.0.0.1]/", "IPv4-in-IPv6-too-many-pieces"},
      {"http://[ffff::.0.0.1]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[ffff::127.0.xyz.1]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[ffff::127.00.0.1]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[ffff::127.0.0.1.2]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[ffff::127.0.0.4000]/", "IPv4-in-IPv6-out-of-range-part"},
      {"http://[ffff::127.0.0]/", "IPv4-in-IPv6-too-few-parts"},
  };
  for (const Refused& c : cases) {
    auto url = parse_url_record(c.input);
    ASSERT_FALSE(url) << c.input << " -> " << serialize_url(*url);
    EXPECT_EQ(url_failure_name(url.error()), c.name) << c.input;
  }
}

TEST(ParseUrl, ReadableTextsOfTheFailures) {
  // The texts that reach the user; the first three as the program has
  // always printed them.
  struct Case {
    const char* input;
    const char* text;
  } cases[] = {
      {"zenvora.com", "relative URL without a base"},
      {"https://", "empty host"},
      {"http://localhost:99999/", "invalid port number"},
      {"http://localhost:80a/", "invalid port number"},
      {"http://a b/", "invalid domain character"},
      {"http://%ff/", "invalid international domain name"},
      {"foo://a b/", "invalid host character"},
      {"http://1.2.3.4.5/", "invalid IPv4 address: more than four parts"},
      {"http://test.42/", "invalid IPv4 address: a part is not a number"},
      {"http://1.2.3.256/", "invalid IPv4 address: a part is too large"},
      {"http://[::1/", "invalid IPv6 address: no closing \"]\""},
      {"http://[1::1::1]/", "invalid IPv6 address: more than one \"::\""},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error(), c.text) << c.input;
  }
}

TEST(ParseUrl, RecordFields) {
  auto url = parse_url("HTTPS://Zenvora.COM:443");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "zenvora.com");
  EXPECT_TRUE(url->has_host);
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, "/");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->query, std::nullopt);
  EXPECT_EQ(origin_text(*url), "https://zenvora.com");

  auto loopback = parse_url("http://u:p@[::1]:8099/a?b#c");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->user, "u");
  EXPECT_EQ(loopback->password, "p");
  EXPECT_EQ(loopback->host, "[::1]");
  EXPECT_EQ(loopback->port, 8099);
  EXPECT_EQ(loopback->path, "/a");
  EXPECT_EQ(loopback->query, "b");
  EXPECT_EQ(loopback->fragment, "c");
  EXPECT_EQ(origin_text(*loopback), "http://[::1]:8099");

  auto opaque = parse_url("mailto:a@b");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->has_host);
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_EQ(opaque->path, "a@b");

  auto file = parse_url("file:///x");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->has_host);
  EXPECT_EQ(file->host, "");
}

}  // namespace
}  // namespace zv::shell
