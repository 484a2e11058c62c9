/*
 * Builds, checks and reads the message by which a later start passes its working folder and
 * arguments to the running instance, and derives the instance's names from the identifier.
 * encode_second_start writes the NUL-separated form; fits_command_line bounds a received message
 * by piece lengths alone, before decode_second_start converts it to UTF-8 and splits it into
 * folder and arguments.
 */
#include "shell/single_instance.h"

#include "base/utf.h"

namespace zv::shell {
namespace {

// Always returns at least one piece: empty text gives one empty piece and adjacent separators give
// empty pieces, so decode_second_start can take front() unchecked.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    pieces.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view identifier) {
  std::string id(identifier);
  return {id + "-sim", id + "-sic", id + "-siw"};
}

std::string encode_second_start(std::string_view working_directory,
                                const std::vector<std::string>& args) {
  // For the folder "/w" and the arguments "p" and "x" the result is "/w\0p\0x", seven bytes.
  std::string out(working_directory);
  for (const std::string& arg : args) {
    out.push_back('\0');
    out += arg;
  }
  return out;
}

std::size_t max_second_start_message(const CommandLineLimits& limits) {
  // The folder, then one separator and the text of each argument.
  return limits.folder + limits.arguments;
}

bool fits_command_line(std::uint32_t kind, std::string_view data, const CommandLineLimits& limits) {
  char separator = '\0';
  if (kind == kSecondStartLegacyMessage) {
    data = data.substr(0, data.find('\0'));
    separator = '|';
  } else if (kind != kSecondStartMessage) {
    return false;
  }
  // A cheap first bound: with folder 260 and arguments 100, anything over 360 bytes is refused
  // before the pieces are walked.
  if (data.size() > max_second_start_message(limits)) return false;
  std::size_t end = data.find(separator);
  if ((end == std::string_view::npos ? data.size() : end) > limits.folder) return false;
  std::size_t used = 0;
  while (end != std::string_view::npos) {
    std::size_t next = data.find(separator, end + 1);
    std::size_t length = (next == std::string_view::npos ? data.size() : next) - end - 1;
    // Each argument costs its length, its NUL and per_argument: with per_argument 8, "/w\0p\0x"
    // uses 10 + 10 = 20 of the argument budget.
    used += length + 1 + limits.per_argument;
    if (used > limits.arguments) return false;
    end = next;
  }
  return true;
}

std::optional<SecondStart> decode_second_start(std::uint32_t kind, std::string_view data) {
  std::vector<std::string> pieces;
  if (kind == kSecondStartMessage) {
    pieces = split(zv::utf8_lossy(data), '\0');
  } else if (kind == kSecondStartLegacyMessage) {
    // The legacy message is cut at its first NUL before conversion, so anything after it is
    // ignored.
    pieces = split(zv::utf8_lossy(data.substr(0, data.find('\0'))), '|');
  } else {
    return std::nullopt;
  }
  SecondStart start;
  start.working_directory = std::move(pieces.front());
  start.args.assign(std::make_move_iterator(pieces.begin() + 1),
                    std::make_move_iterator(pieces.end()));
  return start;
}

}  // namespace zv::shell
