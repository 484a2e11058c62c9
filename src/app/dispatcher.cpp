#include "app/dispatcher.h"

#include "app/command_names.h"
#include "app/launch.h"
#include "app/shell_menu.h"
#include "base/json_writer.h"
#include "downloads/records.h"
#include "downloads/recording.h"
#include "platform/process.h"
#include "shell/app.h"

namespace zv::app {
namespace {

using shell::CommandRequest;

void reply(const CommandRequest& request, const std::expected<void, std::string>& result) {
  if (result) {
    request.reply_json("null");
  } else {
    request.reply_error(result.error());
  }
}

std::string app_info_json(const shell::AppHandle& app) {
  std::string out = "{";
  json::append_key(out, "version");
  json::append_string(out, app.version());
  out += '}';
  return out;
}

void read_file(const CommandRequest& request) {
  auto path = request.arg_string("path");
  if (!path) return request.reply_error(path.error());
  auto state = request.state<LaunchState>();
  if (!state) return request.reply_error(state.error());
  auto bytes = read_launched_file(*state, *path);
  if (!bytes) return request.reply_error(bytes.error());
  request.reply_bytes(std::move(*bytes));
}

void take_launches(const CommandRequest& request) {
  auto state = request.state<LaunchState>();
  if (!state) return request.reply_error(state.error());
  request.reply_json(take_launches_json(*state));
}

void register_shell_command(const CommandRequest& request) {
  auto path = platform::executable_path();
  if (!path) return request.reply_error(path.error());
  auto result = register_shell(*path);
  if (!result) return request.reply_error(result.error().text);
  request.reply_json("null");
}

}  // namespace

bool command_dispatcher(shell::CommandRequest request) {
  auto command = select_command(request.name());
  if (!command) return false;
  switch (*command) {
    case Command::app_info:
      request.reply_json(app_info_json(request.app()));
      break;
    case Command::read_file:
      read_file(request);
      break;
    case Command::take_launches:
      take_launches(request);
      break;
    case Command::register_shell:
      register_shell_command(request);
      break;
    default:
      request.reply_error("not available in this build");
      break;
  }
  return true;
}

}  // namespace zv::app
