/*
 * Builds and splits Windows command-line texts. build_command_line puts the program in quotes and
 * passes each ordinary argument through append_quoted, whose escaping mirrors the backslash and
 * quote rules that split_command_line applies when reading arguments back.
 */
#include "base/win_cmdline.h"

namespace zv::win_cmdline {

void append_quoted(std::string& out, std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) out.push_back('"');
  // Counts the run of backslashes just written, since only a run that ends at a quote or at the
  // closing quote needs doubling.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // With n backslashes already written, n + 1 more give 2n + 1 before the quote, which the
      // splitter reads as n backslashes and a literal quote.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (quote) {
    out.append(backslashes, '\\');
    out.push_back('"');
  }
}

std::string build_command_line(std::string_view program, std::span<const Argument> args) {
  std::string out;
  out.push_back('"');
  out += program;
  out.push_back('"');
  for (const Argument& arg : args) {
    out.push_back(' ');
    if (arg.kind == Argument::Kind::raw) {
      out += arg.text;
    } else {
      append_quoted(out, arg.text);
    }
  }
  return out;
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  const auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };

  // The program name knows no escapes: quotes only switch quoting.
  std::string program;
  bool in_quotes = false;
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && blank(i)) {
      break;
    } else {
      program.push_back(line[i]);
    }
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && blank(i)) ++i;
    if (i >= line.size()) break;
    std::string arg;
    in_quotes = false;
    while (i < line.size()) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      // Two backslashes then a quote give one backslash and toggle quoting; three give one
      // backslash and a literal quote.
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          ++i;
        } else {
          in_quotes = !in_quotes;
        }
        ++i;
        continue;
      }
      // Backslashes not followed by a quote were counted but not yet written, so they are appended
      // literally before deciding whether a blank ends the argument.
      arg.append(backslashes, '\\');
      if (i >= line.size() || (!in_quotes && blank(i))) break;
      arg.push_back(line[i]);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace zv::win_cmdline
