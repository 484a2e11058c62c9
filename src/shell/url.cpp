/*
 * Parses URL text by the URL Standard's basic parser with no base URL and no state override, and
 * serializes the result. Input is widened to UTF-32, trimmed and fed one code point at a time
 * through a state machine that fills a private Url record; hosts go through parse_host into
 * domain, IPv4, IPv6, opaque or empty forms, and percent_encode with one of the nested encode sets
 * writes the other components. to_parts then serializes the host and joins the path segments into
 * UrlParts, from which serialize_url and origin_text rebuild text. Failures are UrlFailure values
 * whose names and texts come from a table indexed by the enum.
 */
#include "shell/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "base/hex.h"
#include "base/utf.h"
#include "platform/idna.h"

namespace zv::shell {
namespace {

// --- failures -------------------------------------------------------------------

// In the order of UrlFailure: the standard's name and the text shown.
struct FailureTexts {
  std::string_view name;
  std::string_view text;
};
// Indexed by the UrlFailure value, so entries must stay in the enum's order; the two port failures
// share one text.
constexpr FailureTexts kFailures[] = {
    {"missing-scheme-non-relative-URL", "relative URL without a base"},
    {"host-missing", "empty host"},
    {"port-out-of-range", "invalid port number"},
    {"port-invalid", "invalid port number"},
    {"domain-to-ASCII", "invalid international domain name"},
    {"domain-invalid-code-point", "invalid domain character"},
    {"host-invalid-code-point", "invalid host character"},
    {"IPv4-too-many-parts", "invalid IPv4 address: more than four parts"},
    {"IPv4-non-numeric-part", "invalid IPv4 address: a part is not a number"},
    {"IPv4-out-of-range-part", "invalid IPv4 address: a part is too large"},
    {"IPv6-unclosed", "invalid IPv6 address: no closing \"]\""},
    {"IPv6-invalid-compression", "invalid IPv6 address: a single \":\" at the start"},
    {"IPv6-too-many-pieces", "invalid IPv6 address: more than eight pieces"},
    {"IPv6-multiple-compression", "invalid IPv6 address: more than one \"::\""},
    {"IPv6-invalid-code-point", "invalid IPv6 address: an unexpected character or end"},
    {"IPv6-too-few-pieces", "invalid IPv6 address: fewer than eight pieces"},
    {"IPv4-in-IPv6-too-many-pieces", "invalid IPv6 address: too many pieces before the IPv4 part"},
    {"IPv4-in-IPv6-invalid-code-point", "invalid IPv6 address: a malformed IPv4 part"},
    {"IPv4-in-IPv6-out-of-range-part", "invalid IPv6 address: an IPv4 number above 255"},
    {"IPv4-in-IPv6-too-few-parts", "invalid IPv6 address: fewer than four IPv4 numbers"},
};
// The assertion checks only the count against the last enumerator, not the order of the entries.
static_assert(std::size(kFailures) == static_cast<size_t>(UrlFailure::kIPv4InIPv6TooFewParts) + 1);

// --- code points --------------------------------------------------------------

constexpr char32_t kEof = 0x110000;  // beyond every code point

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return hex_digit_value(c) >= 0; }
// Only ASCII letters change; every other code point, non-ASCII letters included, passes through.
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool is_one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// --- percent-encode sets ----------------------------------------------------------

bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }
// The sets nest: query adds to the C0 set, special query and path add to query, and userinfo adds
// to path. Every set holds all code points above 0x7E.
bool in_fragment_set(char32_t c) { return in_c0_control_set(c) || is_one_of(c, U" \"<>`"); }
bool in_query_set(char32_t c) { return in_c0_control_set(c) || is_one_of(c, U" \"#<>"); }
bool in_special_query_set(char32_t c) { return in_query_set(c) || c == '\''; }
bool in_path_set(char32_t c) { return in_query_set(c) || is_one_of(c, U"?^`{}"); }
bool in_userinfo_set(char32_t c) { return in_path_set(c) || is_one_of(c, U"/:;=@[\\]|"); }

// Code points outside the set are pushed as one byte, which holds only because every set contains
// all code points above 0x7E; those inside become UTF-8 bytes in upper-case %XX form, so U+00E9
// gives "%C3%A9".
template <typename Set>
void percent_encode(std::string& out, char32_t c, Set in_set) {
  if (!in_set(c)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_code_point(bytes, c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

// --- hosts --------------------------------------------------------------------

struct Host {
  // kEmpty is the default, so Host{} is the empty host that file URLs use.
  enum class Kind { kDomain, kIPv4, kIPv6, kOpaque, kEmpty } kind = Kind::kEmpty;
  std::string text;  // domain or opaque host
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

bool is_forbidden_host_code_point(char32_t c) {
  // The length 17 is given because the literal starts with NUL; built from the pointer alone the
  // view would be empty.
  return is_one_of(c, std::u32string_view(U"\0\t\n\r #/:<>?@[\\]^|", 17));
}

bool is_forbidden_domain_code_point(char32_t c) {
  // Adds C0 controls, '%' and DEL to the host set; it is applied after percent-decoding, so a
  // decoded "%2F" is refused.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always at least one part: "a.b." gives "a", "b" and an empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal. Values
// beyond 32 bits are held at 2^32, which no position accepts.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, but a bare "0x" leaves nothing after the prefix and reads as 0. A
  // leading "0" on two or more characters means octal: "010" is 8, and "09" fails since 9 is no
  // octal digit.
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : part) {
    const char32_t c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>(hex_digit_value(c));
    } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    // The cap keeps the 64-bit value from overflowing on long inputs such as "99999999999".
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 32);
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." looks at "4"; a lone empty part ends in no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // All decimal digits decide at once, so "a.09" counts as ending in a number and then fails in
  // parse_ipv4 instead of becoming a domain; other parts, such as "0x1f", go through ipv4_number.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::expected<std::uint32_t, UrlFailure> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // Counted after dropping one trailing empty part, so "1.2.3.4." still has four.
  if (parts.size() > 4) return std::unexpected(UrlFailure::kIPv4TooManyParts);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::unexpected(UrlFailure::kIPv4NonNumericPart);
    numbers.push_back(*number);
  }
  // Every part but the last must fit in one byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(UrlFailure::kIPv4OutOfRangePart);
  }
  // The last part fills the remaining bytes: with n parts it must be below 256^(5-n), so a single
  // part may use all 32 bits and the fourth of four only 8.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return std::unexpected(UrlFailure::kIPv4OutOfRangePart);
  }
  std::uint64_t ipv4 = numbers.back();
  // Earlier parts take the high bytes in order: "192.168.1" gives 192<<24 + 168<<16 + 1,
  // serialized as 192.168.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::expected<std::array<std::uint16_t, 8>, UrlFailure> parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  // Positions past the end read as kEof, so lookahead needs no bounds checks.
  const auto at = [&](size_t i) { return i < input.size() ? input[i] : kEof; };

  // A leading "::" skips both colons and sets compress to piece 1; a single leading ':' fails.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::unexpected(UrlFailure::kIPv6InvalidCompression);
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::unexpected(UrlFailure::kIPv6TooManyPieces);
    // Single colons after a piece are consumed below, so a ':' here is the second colon of "::".
    if (at(p) == ':') {
      if (compress) return std::unexpected(UrlFailure::kIPv6MultipleCompression);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits per piece; a fifth is left at p and fails below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    // A '.' means the digits just read begin an embedded IPv4 address: p steps back over them and
    // they are read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::unexpected(UrlFailure::kIPv4InIPv6InvalidCodePoint);
      p -= length;
      // The IPv4 part needs two pieces, so it cannot start after piece 6.
      if (piece > 6) return std::unexpected(UrlFailure::kIPv4InIPv6TooManyPieces);
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::unexpected(UrlFailure::kIPv4InIPv6InvalidCodePoint);
          }
        }
        if (!is_digit(at(p))) return std::unexpected(UrlFailure::kIPv4InIPv6InvalidCodePoint);
        while (is_digit(at(p))) {
          const unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::unexpected(UrlFailure::kIPv4InIPv6InvalidCodePoint);
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::unexpected(UrlFailure::kIPv4InIPv6OutOfRangePart);
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::unexpected(UrlFailure::kIPv4InIPv6TooFewParts);
      break;
    }
    // A ':' after a piece is consumed, but one that ends the input, as in "1::2:", fails.
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::unexpected(UrlFailure::kIPv6InvalidCodePoint);
    } else if (at(p) != kEof) {
      return std::unexpected(UrlFailure::kIPv6InvalidCodePoint);
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Pieces written after the compression point move to the end: for "1::2" the address is
  // [1,2,0,...] with compress 1 and piece 2, and one swap of address[7] and address[1] gives
  // [1,0,0,0,0,0,0,2].
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be present.
    return std::unexpected(UrlFailure::kIPv6TooFewPieces);
  }
  return address;
}

// Domain to ASCII for a name with non-ASCII code points. Labels that are
// plain ASCII come out lower-cased, as the system's service would give
// them; the others (and "xn--" labels, which it must check) go to it one by
// one, so that its stricter rules on ASCII labels ("--", length) stay out.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  bool first = true;
  for (std::string_view label : split_dots(domain)) {
    if (!first) out.push_back('.');
    first = false;
    std::string lowered = ascii_lowercase(label);
    if (is_ascii(label) && !lowered.starts_with("xn--")) {
      out += lowered;
      continue;
    }
    auto converted = platform::domain_to_ascii(label);
    if (!converted) return std::nullopt;
    out += *converted;
  }
  return out;
}

std::expected<Host, UrlFailure> parse_host(std::u32string_view input, bool is_opaque) {
  // A bracketed host can only be IPv6; "[" alone or a missing "]" is unclosed.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(UrlFailure::kIPv6Unclosed);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    Host host;
    host.kind = Host::Kind::kIPv6;
    host.ipv6 = *address;
    return host;
  }
  // Non-special schemes keep the host opaque: forbidden host code points fail and the rest is
  // C0-encoded, so an existing "%20" stays as typed and an empty host becomes kEmpty.
  if (is_opaque) {
    Host host;
    for (char32_t c : input) {
      if (is_forbidden_host_code_point(c))
        return std::unexpected(UrlFailure::kHostInvalidCodePoint);
      percent_encode(host.text, c, in_c0_control_set);
    }
    host.kind = host.text.empty() ? Host::Kind::kEmpty : Host::Kind::kOpaque;
    return host;
  }

  // Percent-decoding comes first, so "%41" becomes "A" and then "a".
  const std::string domain = utf8_lossy(percent_decode(utf32_to_utf8(input)));
  // An ASCII name is only lower-cased, "xn--" labels included, whatever
  // the IDNA rules would say of it: the standard keeps such names working.
  std::string ascii;
  if (is_ascii(domain)) {
    ascii = ascii_lowercase(domain);
  } else {
    auto converted = domain_to_ascii(domain);
    if (!converted) return std::unexpected(UrlFailure::kDomainToAscii);
    ascii = std::move(*converted);
  }
  if (ascii.empty()) return std::unexpected(UrlFailure::kDomainToAscii);
  // Checked on the converted text, so "a%2Fb" decodes to "a/b" and fails here, as does any
  // non-ASCII byte left by conversion.
  for (char ch : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)) ||
        static_cast<unsigned char>(ch) >= 0x80) {
      return std::unexpected(UrlFailure::kDomainInvalidCodePoint);
    }
  }
  Host host;
  if (ends_in_a_number(ascii)) {
    auto address = parse_ipv4(ascii);
    if (!address) return std::unexpected(address.error());
    host.kind = Host::Kind::kIPv4;
    host.ipv4 = *address;
    return host;
  }
  host.kind = Host::Kind::kDomain;
  host.text = std::move(ascii);
  return host;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<size_t> compress;
  // longest starts at 1 and grows only on a strictly longer run, so a single zero is never
  // compressed and the first of equal runs wins.
  size_t longest = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      compress = i;
      longest = end - i;
    }
    i = end;
  }
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    // For [1,0,0,2,0,0,0,3] the run at 4 wins and gives "1:0:0:2::3"; a run from 0 writes "::", so
    // [0,...,0,1] gives "::1", and a trailing run gives "1::" because the piece before it already
    // wrote its colon.
    if (compress && i >= *compress && i < *compress + longest) {
      if (i == *compress) out += i == 0 ? "::" : ":";
      continue;
    }
    std::string piece;
    unsigned value = address[i];
    // The do-while writes "0" for a zero piece; digits are lower-case with no leading zeros.
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::string serialize_host(const Host& host) {
  switch (host.kind) {
    case Host::Kind::kIPv4:
      return std::to_string(host.ipv4 >> 24) + "." + std::to_string((host.ipv4 >> 16) & 0xFF) +
             "." + std::to_string((host.ipv4 >> 8) & 0xFF) + "." + std::to_string(host.ipv4 & 0xFF);
    case Host::Kind::kIPv6:
      return "[" + serialize_ipv6(host.ipv6) + "]";
    // Domains and opaque hosts print their text; the empty host prints as nothing.
    default:
      return host.text;
  }
}

// --- the parser -----------------------------------------------------------------

bool is_special(std::string_view scheme) {
  // Only these six schemes get authority slashes, backslash separators, domain and IPv4 host
  // parsing, and default ports.
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

bool is_windows_drive_letter(std::u32string_view s) {
  // '|' counts too, as in "C|"; the path state rewrites it to ':'.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool equals_ignoring_case(std::u32string_view a, std::u32string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The percent forms match in either case, so "%2E%2e" is a double dot.
bool is_single_dot(std::u32string_view s) { return s == U"." || equals_ignoring_case(s, U"%2e"); }

bool is_double_dot(std::u32string_view s) {
  return s == U".." || equals_ignoring_case(s, U".%2e") || equals_ignoring_case(s, U"%2e.") ||
         equals_ignoring_case(s, U"%2e%2e");
}

struct Url {
  std::string scheme;
  std::string user;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The basic URL parser without a base URL and without a state override, so
// the relative states (which need a base) never run.
std::expected<Url, UrlFailure> basic_parse(std::u32string input) {
  // Leading and trailing code points up to U+0020 are trimmed and tabs and newlines anywhere are
  // removed before parsing.
  const auto c0_or_space = [](char32_t c) { return c <= 0x20; };
  while (!input.empty() && c0_or_space(input.back())) input.pop_back();
  size_t lead = 0;
  while (lead < input.size() && c0_or_space(input[lead])) ++lead;
  input.erase(0, lead);
  std::erase_if(input, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });

  Url url;
  State state = State::kSchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // The pointer is signed because states step back with --pointer and kScheme restarts at -1; the
  // increment at the loop's end brings it forward again.
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;
  const auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < size ? input[i] : kEof; };
  const auto remaining_starts_with = [&](char32_t c) { return at(pointer + 1) == c; };
  const auto special = [&] { return is_special(url.scheme); };
  // A backslash ends the authority only for special schemes.
  const auto ends_authority = [&](char32_t c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  };

  for (;;) {
    const char32_t c = at(pointer);
    switch (state) {
      // A first code point that is not a letter means no scheme, which fails since there is no
      // base.
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --pointer;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = utf32_to_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++pointer;
          } else {
            url.opaque_path = "";
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // Restarting at -1 lets the increment land on 0 in kNoScheme, which fails: "a b:c" has
          // no scheme.
          pointer = -1;
        }
        break;

      case State::kNoScheme:
        return std::unexpected(UrlFailure::kMissingSchemeNonRelativeUrl);

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t code_point : buffer) {
            // Only the first ':' splits user from password; later ones are encoded into the
            // password, so "u:p:q" gives "p%3Aq".
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.user, code_point,
                           in_userinfo_set);
          }
          buffer.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen && buffer.empty()) return std::unexpected(UrlFailure::kHostMissing);
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::unexpected(UrlFailure::kHostMissing);
          auto host = parse_host(buffer, !special());
          if (!host) return std::unexpected(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (ends_authority(c)) {
          --pointer;
          if (special() && buffer.empty()) return std::unexpected(UrlFailure::kHostMissing);
          auto host = parse_host(buffer, !special());
          if (!host) return std::unexpected(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (ends_authority(c)) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t digit : buffer) {
              // The check runs after each digit, so long inputs cannot overflow: "65536" fails
              // while "0080" is 80.
              port = port * 10 + (digit - '0');
              if (port > 65535) return std::unexpected(UrlFailure::kPortOutOfRange);
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --pointer;
        } else {
          return std::unexpected(UrlFailure::kPortInvalid);
        }
        break;

      case State::kFile:
        url.scheme = "file";
        // Every file URL gets a host, empty unless one is read.
        url.host = Host{};
        // "file:/x" and "file:x" start the path here or in kFileSlash; only a second slash reaches
        // kFileHost.
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://c:/x": the drive letter starts the path; the buffer
            // carries it there.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = Host{};
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::unexpected(host.error());
            if (host->kind == Host::Kind::kDomain && host->text == "localhost") *host = Host{};
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          // ".." removes the last segment and, unless a slash follows, adds an empty one:
          // "/a/b/.." becomes "/a/"; a trailing "." likewise leaves "/a/".
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back(utf32_to_utf8(buffer));
          }
          buffer.clear();
          // Two separate checks; kEof or a slash leave the state at kPath for the next segment.
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          }
          if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          // The segment buffer holds encoded text; '.' is never encoded, so the dot checks see
          // what was typed, "%2e" included.
          std::string encoded;
          percent_encode(encoded, c, in_path_set);
          buffer.append(encoded.begin(), encoded.end());
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c == ' ') {
          // A space stays a space unless '?' or '#' follows, where it becomes "%20".
          const char32_t next = at(pointer + 1);
          *url.opaque_path += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode(*url.opaque_path, c, in_c0_control_set);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Special schemes also encode the apostrophe.
          if (special()) {
            percent_encode(*url.query, c, in_special_query_set);
          } else {
            percent_encode(*url.query, c, in_query_set);
          }
        }
        break;

      case State::kFragment:
        if (c != kEof) percent_encode(*url.fragment, c, in_fragment_set);
        break;
    }
    // The step with pointer equal to size runs once with kEof, so every state sees the end of
    // input; the loop stops after it.
    if (pointer >= size) break;
    ++pointer;
  }
  return url;
}

UrlParts to_parts(Url url) {
  UrlParts parts;
  parts.scheme = std::move(url.scheme);
  parts.user = std::move(url.user);
  parts.password = std::move(url.password);
  if (url.host) {
    parts.has_host = true;
    // The host is stored serialized, IPv6 in brackets.
    parts.host = serialize_host(*url.host);
  }
  parts.port = url.port;
  if (url.opaque_path) {
    parts.opaque_path = true;
    parts.path = std::move(*url.opaque_path);
  } else {
    // Each segment gets a leading '/': ["a", ""] gives "/a/", and no segments give an empty path.
    for (const std::string& segment : url.path) parts.path += "/" + segment;
  }
  parts.query = std::move(url.query);
  parts.fragment = std::move(url.fragment);
  return parts;
}

}  // namespace

std::string_view url_failure_name(UrlFailure failure) {
  // kFailures is indexed directly by the enum value.
  return kFailures[static_cast<size_t>(failure)].name;
}

std::string_view url_failure_text(UrlFailure failure) {
  return kFailures[static_cast<size_t>(failure)].text;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // file and non-special schemes have no default, so any port they give is kept.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<UrlParts, UrlFailure> parse_url_record(std::string_view text) {
  auto url = basic_parse(utf8_to_utf32(text));
  if (!url) return std::unexpected(url.error());
  return to_parts(std::move(*url));
}

std::expected<UrlParts, std::string> parse_url(std::string_view text) {
  auto url = parse_url_record(text);
  // Callers get the shown text, not the standard's name.
  if (!url) return std::unexpected(std::string(url_failure_text(url.error())));
  return std::move(*url);
}

std::string serialize_url(const UrlParts& url) {
  std::string out = url.scheme + ":";
  if (url.has_host) {
    out += "//";
    // Userinfo is written only when user or password is set, the ':' only with a password.
    if (!url.user.empty() || !url.password.empty()) {
      out += url.user;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += url.host;
    // A parsed port differs from the default, so a default port never appears here for parsed
    // URLs.
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    // "web+x:/.//a" must not come back as a URL with the host "a".
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

std::string origin_text(const UrlParts& url) {
  std::string out = url.scheme + "://" + url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace zv::shell
