/*
 * Applies the sign-in endpoint's request rules to plain strings. read_auth_request pulls pieces
 * through the caller's read function until the header ends, then reads the body up to the length
 * parse_content_length finds, capped at kAuthBodyReadLimit. decide_auth_request finds the header
 * end again, checks the request line, and cuts the body at the declared length or at what was
 * read. It passes that body to decode_auth_form and is_accepted_sign_in. auth_reply builds the
 * complete HTTP reply around a small fixed HTML page.
 */
#include "services/auth_request.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/hex.h"
#include "base/utf.h"

namespace zv::services {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// The trailing blank makes the path match exact, so "POST /zv-auth2" or "POST /zv-auth?x" is
// refused.
constexpr std::string_view kRequestLine = "POST /zv-auth ";
// With 12 letters this bounds the raw names worth decoding at 36 bytes.
constexpr std::string_view kLongestFormName = "access_token";

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point at text[pos], and the length of its sequence.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  std::size_t end = pos;
  // The length is how far next_code_point moved `end` past `pos`.
  char32_t c = next_code_point(text, end);
  length = end - pos;
  return c;
}

// Trims Unicode white space at both ends of well-formed UTF-8.
std::string_view trim_white_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_white_space(code_point_at(text, 0, length))) {
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_white_space(code_point_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold, so a non-ASCII byte never matches an ASCII name.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // One leading "+" is allowed; "+" alone leaves empty text and fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit fits exactly when value <= (max - digit) / 10; with value
    // 1844674407370955161, digit 5 passes (giving the maximum) and digit 6 fails.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Body start plus content length; a sum beyond 64 bits counts as the largest
// value, so such a request is read up to the body limit like any long one.
std::uint64_t request_total(std::size_t body_start, std::uint64_t content_length) {
  std::uint64_t start = body_start;
  if (content_length > std::numeric_limits<std::uint64_t>::max() - start) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return start + content_length;
}

// "+" to a blank, then %XX to its byte; any other "%" stays.
std::string form_decode(std::string_view text) {
  std::string plus_as_blank(text);
  // Plus signs are replaced before percent decoding, so "%2B" still decodes to a literal "+".
  std::replace(plus_as_blank.begin(), plus_as_blank.end(), '+', ' ');
  return utf8_lossy(percent_decode(plus_as_blank));
}

void append_page(std::string& out, std::string_view title, std::string_view heading,
                 std::string_view paragraph) {
  // Title, heading and paragraph are inserted unescaped; auth_reply passes only fixed texts.
  out += R"(<!doctype html><html lang="tr"><meta charset="utf-8"><title>)";
  out += title;
  out += R"(</title><body style="font-family:sans-serif;text-align:center;padding:60px"><h2>)";
  out += heading;
  out += "</h2><p>";
  out += paragraph;
  out += "</p></body></html>";
}

}  // namespace

std::optional<std::string> read_auth_request(const AuthReadFn& read) {
  std::string buffer;
  std::array<char, kAuthReadPiece> piece;
  auto read_piece = [&]() -> std::optional<std::size_t> {
    auto got = read(piece);
    // A reader that reports more than the piece holds is clamped, so the append never reads past
    // the array.
    if (got) *got = std::min(*got, piece.size());
    return got;
  };

  // Each search starts where the last one could not have missed the end of
  // the header, so a peer that sends a byte at a time costs linear time.
  std::size_t header_end;
  std::size_t search_from = 0;
  for (;;) {
    if (buffer.size() >= kHeaderEnd.size() &&
        (header_end = buffer.find(kHeaderEnd, search_from)) != std::string::npos) {
      break;
    }
    // The next search starts three bytes before the current end, so a terminator split across
    // pieces is still found; with 10 bytes buffered it starts at 7.
    if (buffer.size() >= kHeaderEnd.size()) search_from = buffer.size() - (kHeaderEnd.size() - 1);
    // Measured before this read, so the piece that crosses 65536 is still searched on the next
    // pass; the attempt ends only once the buffer was already over the limit.
    bool over_limit = buffer.size() > kAuthHeaderLimit;
    auto got = read_piece();
    // A peer that closes (a read of 0) before the header ends gets no reply either.
    if (!got || *got == 0 || over_limit) return std::nullopt;
    buffer.append(piece.data(), *got);
  }

  std::size_t body_start = header_end + kHeaderEnd.size();
  std::uint64_t content_length =
      parse_content_length(utf8_lossy(std::string_view(buffer).substr(0, body_start)));
  std::uint64_t limit =
      std::min<std::uint64_t>(request_total(body_start, content_length), kAuthBodyReadLimit);
  while (buffer.size() < limit) {
    auto got = read_piece();
    if (!got) return std::nullopt;
    // A peer that closes during the body ends the reading; the partial request is still returned
    // and decided.
    if (*got == 0) break;
    buffer.append(piece.data(), *got);
  }
  // Whole pieces are appended, so the buffer may run past the limit; decide_auth_request cuts the
  // body at the declared length.
  return buffer;
}

std::uint64_t parse_content_length(std::string_view header_text) {
  constexpr std::string_view kName = "content-length";
  while (!header_text.empty()) {
    std::size_t line_end = header_text.find('\n');
    std::string_view line = header_text.substr(0, line_end);
    if (line_end == std::string_view::npos) {
      header_text = {};
    } else {
      header_text.remove_prefix(line_end + 1);
      // One trailing "\r" is dropped, so CRLF and bare LF lines both read; the last line may lack
      // a newline.
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    std::size_t colon = line.find(':');
    // Lines with no colon, such as the request line, are skipped.
    if (colon == std::string_view::npos) continue;
    // The name is not trimmed, so "Content-Length :" with a blank before the colon does not match.
    if (!equals_ascii_case_insensitive(line.substr(0, colon), kName)) continue;
    // A value that does not parse is passed over and later lines are still tried: "Content-Length:
    // abc" then "Content-Length: 12" gives 12.
    if (auto value = parse_unsigned(trim_white_space(line.substr(colon + 1)))) return *value;
  }
  return 0;
}

AuthForm decode_auth_form(std::string_view body) {
  AuthForm form;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view field = body.substr(0, amp);
    body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
    // Empty fields, as from "&&" or a trailing "&", are skipped.
    if (field.empty()) continue;
    std::size_t eq = field.find('=');
    // A decoded byte takes at most three of the raw text, so a longer raw
    // name cannot be one of the two names read; it is not decoded.
    std::string_view raw_name = field.substr(0, eq);
    if (raw_name.size() > 3 * kLongestFormName.size()) continue;
    std::string name = form_decode(raw_name);
    std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
    if (name == "access_token") {
      form.access_token = form_decode(raw_value);
    } else if (name == "state") {
      form.state = form_decode(raw_value);
    }
  }
  return form;
}

bool is_accepted_sign_in(const AuthForm& form, std::string_view state) {
  return form.state.has_value() && *form.state == state && form.access_token.has_value();
}

std::optional<std::string> decide_auth_request(std::string_view request, std::string_view state) {
  // The first "\r\n\r\n" is found again, the same place read_auth_request stopped at.
  std::size_t header_end = request.find(kHeaderEnd);
  if (header_end == std::string_view::npos) return std::nullopt;
  std::size_t body_start = header_end + kHeaderEnd.size();
  std::string header_text = utf8_lossy(request.substr(0, body_start));
  if (!header_text.starts_with(kRequestLine)) return std::nullopt;

  std::uint64_t total = request_total(body_start, parse_content_length(header_text));
  // The body ends at the declared length or at the end of what was read, whichever comes first:
  // body start 100, Content-Length 50 and 400 bytes read give bytes 100 to 150; with no
  // Content-Length the body is empty.
  std::size_t body_end = static_cast<std::size_t>(std::min<std::uint64_t>(total, request.size()));
  AuthForm form = decode_auth_form(request.substr(body_start, body_end - body_start));
  if (!is_accepted_sign_in(form, state)) return std::nullopt;
  return std::move(form.access_token);
}

std::string auth_reply(bool accepted) {
  std::string page;
  std::string_view status;
  if (accepted) {
    status = "200 OK";
    append_page(page, "Zenvora girişi tamamlandı", "Google girişi tamamlandı",
                "Zenvora programına dönebilirsiniz.");
  } else {
    status = "400 Bad Request";
    append_page(page, "Zenvora", "Giriş doğrulanamadı", "Zenvora programından yeniden deneyin.");
  }
  std::string reply = "HTTP/1.1 ";
  reply += status;
  reply += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // The length counts UTF-8 bytes, so each Turkish letter counts as two.
  reply += std::to_string(page.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += page;
  return reply;
}

}  // namespace zv::services
