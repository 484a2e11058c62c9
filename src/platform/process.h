// The running process (arguments, own path, working folder, environment,
// exit) and the start of other programs.
//
// Program start: a name without a folder is looked for in the folder of the
// program's own executable, then (windows) the system folder and the Windows
// folder, then each absolute folder of PATH; the working folder is never
// searched. A name with a folder is used as given. The started program
// inherits the environment, the working folder and the standard handles.
// Error texts: "program not found" when the search finds nothing, otherwise
// the system's error text. Callable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/win_cmdline.h"
#include "platform/files.h"

namespace zv::platform {

// The command line split into arguments, the program as the command line
// names it first. windows: GetCommandLineW by the Windows rules
// (win_cmdline::split_command_line); host: /proc/self/cmdline. Texts that are
// not valid Unicode have U+FFFD in place of the bad parts.
std::vector<std::string> arguments();

// The full path of the running executable.
std::expected<std::string, std::string> executable_path();

// The working folder; parts that are not valid Unicode become U+FFFD.
std::expected<std::string, std::string> working_directory();

// The same two in the system's own spelling, which keeps a name that is not
// valid Unicode whole, so that the file it names can still be found
// (is_regular_native_file): windows the UTF-16 as WTF-8, host the bytes.
// Valid UTF-8 text is its own native form; native_text gives back the text
// that arguments() and working_directory() give.
std::vector<std::string> native_arguments();
std::expected<std::string, std::string> native_working_directory();
std::string native_text(std::string_view native);

// The variable's value; none when it is unset or its value is not valid
// Unicode. An empty value is a value.
std::optional<std::string> environment_variable(std::string_view name);

// Sets (or, with none, removes) a variable of this process; started programs
// inherit it.
std::expected<void, std::string> set_environment_variable(std::string_view name,
                                                          std::optional<std::string_view> value);

// Ends the process at once with `code`: standard streams are flushed, no
// destructors or exit handlers run.
[[noreturn]] void exit_process(int code);

// Process creation flag: a console program gets no console window. Ignored on
// the host.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

using Argument = win_cmdline::Argument;

struct ProgramStart {
  std::string program;         // a name, or a path
  std::vector<Argument> args;  // after the program name
  std::uint32_t creation_flags = 0;
  bool wait = false;  // wait for the program to end and report its exit code
};

// Starts the program. Not waited: the process and thread handles are closed
// at once and the result holds no exit code. Waited: blocks until the program
// ends and gives its exit code (windows: the DWORD's bits; host: the exit
// status, or 128 + the signal number when a signal ended it).
// windows: CreateProcessW with the found path as the application name and the
// command line of win_cmdline::build_command_line. host: the arguments as
// separate strings, raw and ordinary alike, with the program name first.
std::expected<std::optional<int>, std::string> start_program(const ProgramStart& start);

// What start_held_program gives when the program that the system started is
// not the held file.
inline constexpr std::string_view kStartedImageNotHeld =
    "the program started is not the file checked";

// Starts the program that `file` holds (hold_file), with no arguments and
// default creation flags, not waited; the command line names it by its
// path() as start_program would. windows: the program is started from the
// held handle's final path, suspended, and resumed only when its image is
// the held file (the same volume and file index); otherwise it is ended
// before it runs and the error is kStartedImageNotHeld. host: start_program
// with the path. Keep the file held until this returns.
std::expected<void, std::string> start_held_program(const OpenedFile& file);

// Where start_program would find `program`: the path it would start, or
// "program not found".
std::expected<std::string, std::string> find_program(std::string_view program);

}  // namespace zv::platform
