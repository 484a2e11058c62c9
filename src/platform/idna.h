// Domain names to their ASCII form by the system's IDNA service (UTS #46
// mapping, then Punycode), for the host step of URL parsing. The system's
// own tables decide; the program carries none. Callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv::platform {

// `domain`: UTF-8, one label or several joined by dots. Mapped without STD3
// rules and, where the system offers the choice, without transitional
// processing. None when the system refuses the name (a disallowed code
// point, a bad Punycode label, a NUL). host: libidn2, whose IDNA2008 rules
// also refuse symbols such as U+2615 and labels with "--" in the third and
// fourth place; windows: IdnToAscii, which under Wine maps as IDNA2003 did
// (U+00DF to "ss").
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace zv::platform
