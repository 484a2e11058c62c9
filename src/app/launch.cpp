#include "app/launch.h"

#include <functional>
#include <unordered_map>
#include <utility>

#include "base/json_writer.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zv::app {

std::optional<Launch> parse_launch(const std::vector<std::string>& args,
                                   std::string_view working_folder) {
  Launch launch;
  // A later start's message may name one path thousands of times: each one
  // is looked up once. Answers are kept by the path's hash with the argument
  // that gave it, so that they take no more memory than the arguments.
  std::unordered_map<std::size_t, std::vector<std::pair<std::size_t, bool>>> looked_up;
  auto is_file = [&](const std::string& path, std::size_t index) {
    auto& same_hash = looked_up[std::hash<std::string>{}(path)];
    for (auto [earlier, answer] : same_hash) {
      if (native_path::join(working_folder, args[earlier]) == path) return answer;
    }
    bool answer = platform::is_regular_native_file(path);
    same_hash.emplace_back(index, answer);
    return answer;
  };
  // The first argument is the program itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--action") {
      if (i + 1 == args.size()) break;
      launch.action = platform::native_text(args[++i]);
      continue;
    }
    if (arg.size() >= 2 && arg.starts_with("--")) continue;
    const std::string joined = native_path::join(working_folder, arg);
    if (!is_file(joined, i)) continue;
    std::string path = platform::native_text(joined);
    std::string name(native_path::file_name(path));
    launch.files.push_back({std::move(path), std::move(name)});
  }
  if (launch.files.empty()) return std::nullopt;
  return launch;
}

void enqueue_launch(LaunchState& state, Launch launch) {
  {
    std::lock_guard lock(state.opened_files_lock);
    for (const auto& file : launch.files) state.opened_files.insert(file.path);
  }
  std::lock_guard lock(state.pending_lock);
  state.pending.push_back(std::move(launch));
}

void append_launch_json(std::string& out, const Launch& launch) {
  out += '{';
  json::append_key(out, "action");
  json::append_string(out, launch.action);
  out += ',';
  json::append_key(out, "files");
  out += '[';
  for (size_t i = 0; i < launch.files.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    json::append_key(out, "path");
    json::append_string(out, launch.files[i].path);
    out += ',';
    json::append_key(out, "name");
    json::append_string(out, launch.files[i].name);
    out += '}';
  }
  out += "]}";
}

std::string take_launches_json(LaunchState& state) {
  std::vector<Launch> taken;
  {
    std::lock_guard lock(state.pending_lock);
    taken.swap(state.pending);
  }
  std::string out = "[";
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) out += ',';
    append_launch_json(out, taken[i]);
  }
  out += ']';
  return out;
}

std::expected<platform::OpenedFile, std::string> open_launched_file(LaunchState& state,
                                                                    std::string_view path) {
  bool known;
  {
    std::lock_guard lock(state.opened_files_lock);
    known = state.opened_files.find(path) != state.opened_files.end();
  }
  if (!known) return std::unexpected(std::string("Bu dosya sağ tık menüsünden açılmadı."));
  // Another user may have put a FIFO, a device or a link to one where the
  // launched file was; the page gets only a regular file, as it was now.
  auto file = platform::open_regular_file(path);
  if (!file) return std::unexpected(std::string(kReadErrorPrefix) + file.error());
  return file;
}

}  // namespace zv::app
