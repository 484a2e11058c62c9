// The compact JSON that Zenvora writes itself (download records, launches,
// the version reply): no white space, keys in the order the caller writes
// them, strings escaped minimally. Callers append to a std::string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::json {

// Appends `text` (UTF-8) as a JSON string: \" \\ \b \t \n \f \r, other
// characters below U+0020 as \u00xx with lower-case digits, everything else,
// "/" and U+007F included, unchanged. Each invalid UTF-8 sequence (a maximal
// ill-formed subpart) is written as U+FFFD, so the output is always UTF-8.
void append_string(std::string& out, std::string_view text);

// Appends the decimal digits of `value`.
void append_uint(std::string& out, std::uint64_t value);

void append_bool(std::string& out, bool value);
void append_null(std::string& out);

// Appends `"key":` (the key escaped as a string).
void append_key(std::string& out, std::string_view key);

// `text` as a complete JSON string value.
std::string quote(std::string_view text);

}  // namespace zv::json
