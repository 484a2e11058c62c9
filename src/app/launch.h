// Files that reach the page from the command line of the first start and of
// every later start: the launch queue and the files it lets the page read.
// Everything here runs on the UI thread; the two locks are never held
// together.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "platform/native_path.h"

namespace zv::app {

struct LaunchFile {
  std::string path;  // the argument joined to the working folder
  std::string name;  // its last component; empty when there is none
};

struct Launch {
  std::string action = "open";
  std::vector<LaunchFile> files;  // never empty, in argument order
};

struct LaunchState {
  static constexpr std::string_view kTypeName = "Zenvora::app::LaunchState";

  std::mutex pending_lock;
  std::vector<Launch> pending;  // oldest first

  // Every path that arrived in a launch; compared as paths, never emptied.
  std::mutex opened_files_lock;
  std::unordered_set<std::string, native_path::Hash, native_path::Equal> opened_files;
};

// The launch that `args` (the program path first) name, relative paths taken
// from `working_folder`; none when no argument names an existing file. Both
// in the system's own spelling (platform::native_arguments), which a text
// is of itself: the files are looked for by that spelling, and only their
// paths as the page sees them lose what is not valid Unicode.
std::optional<Launch> parse_launch(const std::vector<std::string>& args,
                                   std::string_view working_folder);

// Records the files in `opened_files`, then appends the launch to `pending`.
// The caller emits "zv-launch" afterwards.
void enqueue_launch(LaunchState& state, Launch launch);

// Moves every pending launch out and writes them as a compact JSON array.
std::string take_launches_json(LaunchState& state);

// What precedes the system's error text when a launched file cannot be
// opened or read.
inline constexpr std::string_view kReadErrorPrefix = "Dosya okunamadı: ";

// A file that arrived in a launch, opened by the page's own path text
// without waiting, if it is a regular file now; the Turkish refusal or open
// error otherwise. Its bytes, up to its size at the open, go to the page
// without passing through this process (read errors then take
// kReadErrorPrefix).
std::expected<platform::OpenedFile, std::string> open_launched_file(LaunchState& state,
                                                                    std::string_view path);

// A launch as compact JSON: {"action":…,"files":[{"path":…,"name":…},…]}.
void append_launch_json(std::string& out, const Launch& launch);

}  // namespace zv::app
