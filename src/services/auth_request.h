// The request rules of the sign-in loopback endpoint, free of sockets so that
// they can be table-tested and fuzzed: how much of a connection is read, how
// Content-Length and the form body are read, when a sign-in is accepted, and
// the two replies. The endpoint answers exactly "POST /zv-auth" with a
// URL-encoded form; nothing else of HTTP is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv::services {

inline constexpr std::size_t kAuthReadPiece = 4096;
inline constexpr std::size_t kAuthHeaderLimit = 65536;
inline constexpr std::size_t kAuthBodyReadLimit = 65537;
inline constexpr std::size_t kAuthSendPiece = 2147483647;

// One read from the connection into `piece`: the number of bytes read (0 when
// the peer has closed its side), or no value when the read failed or timed out.
using AuthReadFn = std::function<std::optional<std::size_t>(std::span<char> piece)>;

// Reads one request in 4096-byte pieces: the header up to the first
// "\r\n\r\n", then the body up to Content-Length bytes, but no more than
// 65537 bytes in all. No value when the connection must be closed without a
// reply: a failed read, the peer closing before the header is complete, or
// more than 65536 bytes without the end of the header.
std::optional<std::string> read_auth_request(const AuthReadFn& read);

// The content length that a header text (UTF-8) gives: the first line whose
// name is exactly "content-length" in any letter case and whose value,
// white space trimmed, is an optional "+" and decimal digits that fit in 64
// bits. 0 when no line passes.
std::uint64_t parse_content_length(std::string_view header_text);

struct AuthForm {
  std::optional<std::string> access_token;
  std::optional<std::string> state;
};

// Decodes an application/x-www-form-urlencoded body; the last field of each
// name wins and other names are ignored.
AuthForm decode_auth_form(std::string_view body);

// Whether the form carries a sign-in for `state`: its state equal byte for
// byte and an access_token field present (its value may be empty).
bool is_accepted_sign_in(const AuthForm& form, std::string_view state);

// The decision on a request as read_auth_request returned it: the access
// token when the sign-in is accepted, otherwise no value.
std::optional<std::string> decide_auth_request(std::string_view request, std::string_view state);

// The whole HTTP reply: "200 OK" with the completion page when `accepted`,
// otherwise "400 Bad Request" with the failure page.
std::string auth_reply(bool accepted);

}  // namespace zv::services
