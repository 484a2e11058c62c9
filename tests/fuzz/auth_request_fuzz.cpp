// libFuzzer target for the sign-in endpoint's request rules: the reading of
// a request from a peer that sends in arbitrary pieces, the decision on it,
// and the form decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "services/auth_request.h"

namespace {

constexpr std::string_view kState = "0123456789abcdef0123456789abcdef";

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The first byte steers the peer: the low six bits give its piece size, bit
// 6 repeats the input to at least 70000 bytes (to reach the limits), bit 7
// makes the read after the last byte fail instead of reporting a closed peer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::services;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Inputs repeated to reach the limits come in large pieces, as a peer that
  // sends that much would send them.
  std::size_t chunk = 1 + (control & 0x3F) * 67;
  if ((control & 0x40) != 0 && !input.empty()) {
    const std::size_t once = input.size();
    while (input.size() < 70000) input.append(input, 0, std::min(once, 70000 - input.size()));
    chunk = kAuthReadPiece - (control & 0x3F) * 50;
  }
  const bool fail_at_end = (control & 0x80) != 0;

  std::size_t pos = 0;
  AuthReadFn read = [&](std::span<char> piece) -> std::optional<std::size_t> {
    check(piece.size() == kAuthReadPiece);
    if (pos == input.size()) {
      if (fail_at_end) return std::nullopt;
      return 0;
    }
    std::size_t n = std::min({chunk, piece.size(), input.size() - pos});
    std::memcpy(piece.data(), input.data() + pos, n);
    pos += n;
    return n;
  };

  if (auto request = read_auth_request(read)) {
    check(request->size() <= kAuthHeaderLimit + kAuthReadPiece);
    check(std::string_view(input).starts_with(*request));
    check(request->find("\r\n\r\n") != std::string::npos);
    std::optional<std::string> token = decide_auth_request(*request, kState);
    if (token) {
      check(request->starts_with("POST /zv-auth "));
      check(zv::is_valid_utf8(*token));
    }
    std::string reply = auth_reply(token.has_value());
    check(reply.starts_with(token ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n"));
  }

  const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  AuthForm form = decode_auth_form(raw);
  if (form.access_token) check(zv::is_valid_utf8(*form.access_token));
  if (form.state) check(zv::is_valid_utf8(*form.state));

  (void)parse_content_length(raw);  // also on text that is not UTF-8
  (void)parse_content_length(zv::utf8_lossy(raw));
  return 0;
}
