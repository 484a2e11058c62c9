// The single-instance message and names, shared by every backend.
//
// A later start hands the running process its working folder and arguments
// as one message: the folder, then for each argument a NUL byte and the
// argument, UTF-8, no NUL at the end (kind 1543). The older kind 1542 ends at
// its first NUL and separates the same pieces with "|"; it is accepted, never
// sent. Names derive from the application identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::shell {

inline constexpr std::uint32_t kSecondStartMessage = 1543;
inline constexpr std::uint32_t kSecondStartLegacyMessage = 1542;

struct SingleInstanceNames {
  std::string mutex;         // identifier + "-sim" (the lock on the host)
  std::string window_class;  // identifier + "-sic"
  std::string window_title;  // identifier + "-siw" (the socket on the host)
};

SingleInstanceNames single_instance_names(std::string_view identifier);

struct SecondStart {
  std::string working_directory;  // empty when the later start could not read it
  std::vector<std::string> args;  // its program path first
};

std::string encode_second_start(std::string_view working_directory,
                                const std::vector<std::string>& args);

// How large a start's working folder and arguments can be on this system.
// Each argument counts its bytes, its terminating NUL and `per_argument`
// more (the system's own bookkeeping of one argument).
struct CommandLineLimits {
  std::size_t folder = 0;
  std::size_t arguments = 0;
  std::size_t per_argument = 0;
};

// The longest message that a start within `limits` sends.
std::size_t max_second_start_message(const CommandLineLimits& limits);

// Whether a message of `kind` could have come from a start within `limits`:
// the folder no longer than a folder can be, the arguments no more than a
// command line can carry. Looks at nothing but the lengths of the pieces, so
// it is cheap enough to run before the message is decoded or handled.
bool fits_command_line(std::uint32_t kind, std::string_view data, const CommandLineLimits& limits);

// Invalid UTF-8 becomes U+FFFD. None for a message kind that is not one of
// the two above.
std::optional<SecondStart> decode_second_start(std::uint32_t kind, std::string_view data);

}  // namespace zv::shell
