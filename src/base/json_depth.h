// How deeply JSON text nests, found without building anything: the shell
// refuses arguments and payloads that nest deeper than it will ever walk,
// because reading, copying and writing a document recurse once per level.
#pragma once

#include <cstddef>
#include <string_view>

namespace zv::json {

// The deepest nesting of arrays and objects in `text`: 0 for a scalar, 1 for
// [] or {}, 2 for [[]]. Brackets inside strings do not count. Stops counting
// once it passes `stop_above` (so a huge document costs one pass at most).
// Exact for valid JSON; for other text it counts the brackets outside
// strings and is only a bound for the parser that follows.
std::size_t nesting_depth(std::string_view text, std::size_t stop_above);

// True when `text` nests deeper than `limit`.
inline bool nests_deeper_than(std::string_view text, std::size_t limit) {
  return nesting_depth(text, limit) > limit;
}

}  // namespace zv::json
