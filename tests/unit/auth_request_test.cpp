/*
 * Tests how the local sign-in listener handles requests: header parsing, form decoding, the accept
 * or refuse decision, the exact reply bytes, and reading from a socket. `read_auth_request` pulls
 * the raw request through an `AuthReadFn`, which `Peer` fakes from a string. `decide_auth_request`
 * takes such a request and the expected state. It checks the request line, cuts the body at the
 * `parse_content_length` value, and decodes it with `decode_auth_form`. It returns the token only
 * when the last state matches. `auth_reply` is tested on its own, for the page sent back either
 * way.
 */
#include "services/auth_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace zv::services {
namespace {

// The largest value a header may carry and still parse, used both as an accepted length and as one
// that overflows when added to the body's start.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Thirty-two lowercase characters; the decision tests show a state that differs in case, is one
// character shorter or one longer, is refused.
constexpr std::string_view kState = "0123456789abcdef0123456789abcdef";

// Serves `data` to the reader in pieces of at most `chunk` bytes; once it is
// used up, every further read returns `at_end` (0: the peer closed; no
// value: a failed read, such as a time-out).
struct Peer {
  std::string data;
  // By default a single read may deliver a whole piece.
  std::size_t chunk = kAuthReadPiece;
  std::optional<std::size_t> at_end = 0;
  std::size_t pos = 0;
  // Counts every call, including the ones that only return `at_end`.
  int reads = 0;

  AuthReadFn reader() {
    return [this](std::span<char> piece) -> std::optional<std::size_t> {
      ++reads;
      // The reader must always offer a buffer of exactly `kAuthReadPiece` bytes, whatever has been
      // read so far.
      EXPECT_EQ(piece.size(), kAuthReadPiece);
      if (pos == data.size()) return at_end;
      // For example, `chunk` 3 with 10 bytes left serves 3; with 2 left it serves 2.
      std::size_t n = std::min({chunk, piece.size(), data.size() - pos});
      std::memcpy(piece.data(), data.data() + pos, n);
      pos += n;
      return n;
    };
  }
};

// The `Content-Length` always equals the body's size. Each extra header must end with its own
// CRLF.
std::string post(std::string_view body, std::string_view extra_headers = "") {
  std::string request = "POST /zv-auth HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  request += extra_headers;
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  return request;
}

TEST(AuthContentLength, ReadsTheFirstUsableLine) {
  struct Case {
    std::string_view header;
    std::uint64_t length;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n", 12},
      {"POST / HTTP/1.1\r\ncOnTeNt-LeNgTh: 5\r\n\r\n", 5},
      {"CONTENT-LENGTH:5\r\n\r\n", 5},
      {"Content-Length: +5\r\n\r\n", 5},
      {"Content-Length:    7   \r\n\r\n", 7},
      {"Content-Length:\t7\t\r\n\r\n", 7},
      {"Content-Length: \xC2\xA0"
       "7\xE3\x80\x80\r\n\r\n",
       7},  // U+00A0, U+3000
      {"Content-Length: 007\r\n\r\n", 7},
      {"Content-Length: 4\n\n", 4},  // bare line feeds
      {"Content-Length: 18446744073709551615\r\n\r\n", kMax},
      {"Content-Length: 3\r\nContent-Length: 9\r\n\r\n", 3},
      {"Content-Length: -5\r\nContent-Length: 9\r\n\r\n", 9},
      {"X: 1\r\nContent-Length: 1 2\r\ncontent-length: +8\r\n\r\n", 8},
      // Nothing usable: length 0.
      {"Content-Length : 5\r\n\r\n", 0},  // a blank before the colon
      {" Content-Length: 5\r\n\r\n", 0},
      {"Content-Lengths: 5\r\n\r\n", 0},
      {"Content-Length: -5\r\n\r\n", 0},
      {"Content-Length: 1 2\r\n\r\n", 0},
      {"Content-Length: +\r\n\r\n", 0},
      {"Content-Length: ++5\r\n\r\n", 0},
      {"Content-Length: \r\n\r\n", 0},
      {"Content-Length: 18446744073709551616\r\n\r\n", 0},
      {"Content-Length: 99999999999999999999\r\n\r\n", 0},
      {"Content-Length: 0x10\r\n\r\n", 0},
      {"Content-Length: 5:6\r\n\r\n", 0},
      {"Content-Length: 4\rX\r\n\r\n", 0},      // a carriage return inside the line stays
      {"Content-Length: \xD9\xA3\r\n\r\n", 0},  // ARABIC-INDIC DIGIT THREE
      {"Content-Length\xEF\xBF\xBD: 5\r\n\r\n", 0},
      {"Content-Length 5\r\n\r\n", 0},
      {"", 0},
  };
  // Lines whose name, colon or value fail the rules are skipped, and the next matching line is
  // tried. For example, in the last usable case, "X: 1" has the wrong name and "1 2" is not a
  // number, so "+8" gives 8. When no line qualifies, the result is 0.
  for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.header), c.length) << c.header;
}

TEST(AuthForm, DecodesByTheFormRules) {
  struct Case {
    std::string_view body;
    std::optional<std::string> token;
    std::optional<std::string> state;
  };
  // Names and values are percent-decoded and '+' becomes a blank. Malformed escapes stay as
  // written, and invalid UTF-8 becomes U+FFFD. Empty pieces are skipped, a later field overrides
  // an earlier one, and names must match exactly after decoding.
  const Case cases[] = {
      {"state=s&access_token=t", "t", "s"},
      {"access_token=t&state=s", "t", "s"},
      {"a=1&access_token=t&b=2&state=s&c", "t", "s"},
      {"state=a&state=b", std::nullopt, "b"},
      {"access_token=a&access_token=", "", std::nullopt},
      {"&&state=s&&", std::nullopt, "s"},
      {"state&access_token", "", ""},
      {"access%5Ftoken=x&%73tate=y", "x", "y"},
      {"access_token=a+b%2Bc", "a b+c", std::nullopt},
      {"access_token=%zz%4%", "%zz%4%", std::nullopt},
      {"access_token=%4g", "%4g", std::nullopt},
      {"state=a=b", std::nullopt, "a=b"},
      {"access_token=%E2%82%AC", "\xE2\x82\xAC", std::nullopt},
      {"access_token=%FF", "\xEF\xBF\xBD", std::nullopt},
      {"access_token=\xC3", "\xEF\xBF\xBD", std::nullopt},
      {"access_token=%00", std::string(1, '\0'), std::nullopt},
      {"ACCESS_TOKEN=x&State=y", std::nullopt, std::nullopt},
      {"access+token=x&access_token%20=y", std::nullopt, std::nullopt},
      // Every byte of a name escaped: still the name.
      {"%61%63%63%65%73%73%5F%74%6F%6B%65%6E=x&%73%74%61%74%65=y", "x", "y"},
      {"%61%63%63%65%73%73%5F%74%6F%6B%65%6E%00=x&%73%74%61%74%65+=y", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    AuthForm form = decode_auth_form(c.body);
    EXPECT_EQ(form.access_token, c.token) << c.body;
    EXPECT_EQ(form.state, c.state) << c.body;
  }
}

TEST(AuthDecision, AcceptsOnlyTheRightStateWithAToken) {
  const std::string state(kState);
  std::string upper = state;
  // The state has only the letters a to f, so `upper` differs from it only in case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  struct Case {
    std::string request;
    std::optional<std::string> token;
  };
  // The last state field is the one compared, so a wrong state placed after the right one refuses
  // the request. A token field without '=' still yields an empty token.
  const Case cases[] = {
      {post("state=" + state + "&access_token=tok"), "tok"},
      {post("access_token=tok&state=" + state), "tok"},
      {post("x=1&access_token=tok&y=2&state=" + state), "tok"},
      {post("state=" + state + "&access_token="), ""},
      {post("state=" + state + "&access_token"), ""},
      {post("state=wrong&state=" + state + "&access_token=t"), "t"},
      {post("state=" + state + "&state=wrong&access_token=t"), std::nullopt},
      {post("state=" + state), std::nullopt},
      {post("access_token=t"), std::nullopt},
      {post("state=" + upper + "&access_token=t"), std::nullopt},
      {post("state=" + state.substr(1) + "&access_token=t"), std::nullopt},
      {post("state=" + state + "0&access_token=t"), std::nullopt},
      {post("state=" + state + "&access_token=a+b%2B"), "a b+"},
      // The request line must be exactly the method, one blank, the path, one blank.
      {"GET /zv-auth HTTP/1.1\r\nContent-Length: 5\r\n\r\nstate", std::nullopt},
      {"post /zv-auth HTTP/1.1\r\nContent-Length: 7\r\n\r\nstate=x", std::nullopt},
      {"POST /zv-auth?x=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nx=1", std::nullopt},
      {"POST /zv-auth/ HTTP/1.1\r\n\r\n", std::nullopt},
      {"POST  /zv-auth HTTP/1.1\r\n\r\n", std::nullopt},
      {"POST /zv-auth\r\n\r\n", std::nullopt},
      // The body ends at Content-Length; bytes beyond it are ignored.
      {"POST /zv-auth HTTP/1.1\r\nContent-Length: 51\r\n\r\nstate=" + state +
           "&access_token=abcdef",
       ""},
      {"POST /zv-auth HTTP/1.1\r\nContent-Length: 55\r\n\r\nstate=" + state +
           "&access_token=abcdef",
       "abc"},
      // No usable length: an empty body.
      {"POST /zv-auth HTTP/1.1\r\nContent-Length : 48\r\n\r\nstate=" + state + "&access_token=a",
       std::nullopt},
      // A length that overflows with the body start reads to the end.
      {"POST /zv-auth HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\nstate=" + state +
           "&access_token=a",
       "a"},
      {"POST /zv-auth HTTP/1.1\r\nContent-Length: 5", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_auth_request(c.request, kState), c.token) << c.request;
}

TEST(AuthReply, ExactMessages) {
  const std::string accepted_page =
      "<!doctype html><html lang=\"tr\"><meta charset=\"utf-8\"><title>Zenvora girişi "
      "tamamlandı</title><body style=\"font-family:sans-serif;text-align:center;padding:60px\">"
      "<h2>Google girişi tamamlandı</h2><p>Zenvora programına dönebilirsiniz.</p></body></html>";
  const std::string refused_page =
      "<!doctype html><html lang=\"tr\"><meta charset=\"utf-8\"><title>Zenvora</title><body "
      "style=\"font-family:sans-serif;text-align:center;padding:60px\"><h2>Giriş "
      "doğrulanamadı</h2><p>Zenvora programından yeniden deneyin.</p></body></html>";
  EXPECT_EQ(auth_reply(true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(accepted_page.size()) + "\r\nConnection: close\r\n\r\n" +
                accepted_page);
  EXPECT_EQ(auth_reply(false),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(refused_page.size()) + "\r\nConnection: close\r\n\r\n" +
                refused_page);
  // Lengths in bytes of the UTF-8 text, not in characters.
  EXPECT_EQ(accepted_page.size(), 255u);
  // The Turkish letters take two bytes each in UTF-8, so these byte counts exceed the character
  // counts.
  EXPECT_EQ(refused_page.size(), 233u);
}

TEST(AuthRead, BodyInTheHeaderPacketNeedsNoFurtherRead) {
  Peer peer{post("state=s&access_token=t")};
  // Any second read would return a failure, so getting the request and a count of 1 show that no
  // further read was made.
  peer.at_end = std::nullopt;  // a further read would fail
  EXPECT_EQ(read_auth_request(peer.reader()), peer.data);
  EXPECT_EQ(peer.reads, 1);
}

TEST(AuthRead, HeaderAndBodyInSmallPieces) {
  for (std::size_t chunk : {1, 3, 4, 7}) {
    // The five extra bytes lie beyond the declared body. Depending on how the pieces split, part
    // of them may be read, but never a whole further piece.
    Peer peer{post("state=s&access_token=t") + "extra", chunk};
    peer.at_end = std::nullopt;
    auto request = read_auth_request(peer.reader());
    ASSERT_TRUE(request) << chunk;
    // Reading stops in the piece that brings in the last byte of the body.
    const std::size_t whole = peer.data.size() - 5;
    EXPECT_GE(request->size(), whole) << chunk;
    EXPECT_LT(request->size(), whole + chunk) << chunk;
    EXPECT_EQ(*request, peer.data.substr(0, request->size())) << chunk;
    EXPECT_EQ(decide_auth_request(*request, "s"), "t") << chunk;
  }
}

TEST(AuthRead, ShortBodyWhenThePeerCloses) {
  // A close after only part of the body still yields what arrived, not a failure.
  Peer peer{"POST /zv-auth HTTP/1.1\r\nContent-Length: 100\r\n\r\nstate=s", 4096, 0};
  EXPECT_EQ(read_auth_request(peer.reader()), peer.data);
}

TEST(AuthRead, EndsWithoutARequest) {
  struct Case {
    const char* what;
    std::string data;
    std::optional<std::size_t> at_end;
  };
  const Case cases[] = {
      {"peer closes in the header", "POST /zv-auth HTTP/1.1\r\nContent-Length: 3\r\n", 0},
      {"read fails in the header", "POST /zv-auth HTTP/1.1\r\n", std::nullopt},
      {"bare line feeds, peer closes", "POST /zv-auth HTTP/1.1\nContent-Length: 3\n\nabc", 0},
      {"read fails in the body", "POST /zv-auth HTTP/1.1\r\nContent-Length: 9\r\n\r\nab",
       std::nullopt},
      {"nothing at all", "", 0},
  };
  for (const Case& c : cases) {
    Peer peer{c.data, 4096, c.at_end};
    EXPECT_EQ(read_auth_request(peer.reader()), std::nullopt) << c.what;
  }
}

TEST(AuthRead, HeaderLimit) {
  // Without "\r\n\r\n": the read after the buffer has passed 65536 bytes ends it,
  // though the peer would go on sending.
  Peer peer{"POST /zv-auth HTTP/1.1\n" + std::string(200000, 'a')};
  EXPECT_EQ(read_auth_request(peer.reader()), std::nullopt);
  EXPECT_EQ(peer.reads, 18);  // 16 full pieces reach 65536, the 17th passes it
  // Each of the 18 reads was served a full piece, so reading stops on a byte count and not on a
  // short read.
  EXPECT_EQ(peer.pos, 18u * kAuthReadPiece);

  // The end of the header found in the read that passes 65536 still counts.
  std::string header = "POST /zv-auth HTTP/1.1\r\nX: " + std::string(67000, 'a') + "\r\n\r\n";
  Peer late{header + std::string(5000, 't'), 4096, std::nullopt};
  auto request = read_auth_request(late.reader());
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, late.data.substr(0, 17 * kAuthReadPiece));
}

TEST(AuthRead, BodyReadingStopsAt65537Bytes) {
  for (std::string_view length : {"100000", "18446744073709551615", "18446744073709551600"}) {
    std::string data = "POST /zv-auth HTTP/1.1\r\nContent-Length: " + std::string(length) +
                       "\r\n\r\n" + std::string(100000, 'x');
    // Pieces of 1000 bytes let the stop overshoot the limit by less than one piece. The lengths
    // near the 64-bit maximum check that this limit applies even when the declared length
    // overflows.
    Peer peer{data, 1000, std::nullopt};
    auto request = read_auth_request(peer.reader());
    ASSERT_TRUE(request) << length;
    EXPECT_GE(request->size(), kAuthBodyReadLimit) << length;
    EXPECT_LT(request->size(), kAuthBodyReadLimit + 1000) << length;
    EXPECT_EQ(*request, data.substr(0, request->size()));
  }
}

// Read a byte at a time, so that no piece overshoots: a request of exactly
// 65537 bytes is read whole, one of 65538 loses its last byte, here the last
// letter of the token.
TEST(AuthRead, ReadingLimitIs65537BytesInAll) {
  const std::string fields = "state=" + std::string(kState) + "&access_token=";
  for (std::size_t total : {65537, 65538}) {
    // Five zeros hold the place of the length. The head is 49 bytes, so the body is 65488 or 65489
    // bytes, also five digits, and the total size stays as planned.
    const std::string head = "POST /zv-auth HTTP/1.1\r\nContent-Length: 00000\r\n\r\n";
    const std::size_t body_size = total - head.size();
    // The token is all 't' but its last letter 'Z', so a dropped final byte shows in the token's
    // length.
    const std::string token = std::string(body_size - fields.size() - 1, 't') + "Z";
    std::string data = head + fields + token;
    data.replace(data.find("00000"), 5, std::to_string(body_size));
    ASSERT_EQ(data.size(), total);
    Peer peer{data, 1, std::nullopt};
    auto request = read_auth_request(peer.reader());
    ASSERT_TRUE(request) << total;
    EXPECT_EQ(request->size(), 65537u) << total;
    // With one-byte pieces, the reader was asked for exactly 65537 bytes and no more.
    EXPECT_EQ(peer.pos, 65537u) << total;
    const auto read_token = decide_auth_request(*request, kState);
    ASSERT_TRUE(read_token) << total;
    EXPECT_TRUE(token.starts_with(*read_token)) << total;
    EXPECT_EQ(read_token->size(), total == 65537 ? token.size() : token.size() - 1) << total;
  }
}

}  // namespace
}  // namespace zv::services
