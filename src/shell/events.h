// The shell's event module: its four built-in commands, checked against the
// permission table like every other call, and the rule for event names.
#pragma once

#include <string_view>

namespace zv::shell {

inline constexpr std::string_view kEventListen = "event:listen";      // {event, handler}
inline constexpr std::string_view kEventUnlisten = "event:unlisten";  // {event, handler}
inline constexpr std::string_view kEventEmit = "event:emit";          // {event, payload?}
inline constexpr std::string_view kEventEmitTo = "event:emit_to";     // {target, event, payload?}

// Event names: non-empty, ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace zv::shell
