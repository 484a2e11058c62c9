/*
 * Routes each page command: select_command turns the name into a Command, and the switch hands the
 * request to a handler. A handler takes the "path" argument and the shell-managed LaunchState or
 * DownloadState, calls the launch or downloads code, and replies with JSON, a file or an error
 * text. Most handlers reply before they return. install_update and google_sign_in move the request
 * into a runtime task, do the slow work on the blocking pool and reply from its continuation.
 */
#include "app/dispatcher.h"

#include "app/launch.h"
#include "app/setup.h"
#include "app/shell_menu.h"
#include "app/site.h"
#include "base/json_writer.h"
#include "config/assets.h"
#include "config/command_names.h"
#include "downloads/commands.h"
#include "downloads/downloads_app.h"
#include "downloads/records.h"
#include "platform/file_drag.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "services/installer_update.h"
#include "services/sign_in.h"
#include "shell/app.h"

namespace zv::app {
namespace {

using config::Command;
using config::select_command;
using shell::CommandRequest;

// Success replies with JSON null; a failure replies with the error text unchanged.
void reply(const CommandRequest& request, const std::expected<void, std::string>& result) {
  if (result) {
    request.reply_json("null");
  } else {
    request.reply_error(result.error());
  }
}

// Produces {"version":"…"}, e.g. {"version":"1.2.0"}; quoting and escaping are left to
// json::append_string.
std::string app_info_json(const shell::AppHandle& app) {
  std::string out = "{";
  json::append_key(out, "version");
  json::append_string(out, app.version());
  out += '}';
  return out;
}

// Only paths that arrived in a launch are opened; the prefix is passed so that later read errors
// also begin with "Dosya okunamadı: ".
void read_file(const CommandRequest& request) {
  auto path = request.arg_string("path");
  if (!path) return request.reply_error(path.error());
  auto state = request.state<LaunchState>();
  if (!state) return request.reply_error(state.error());
  auto file = open_launched_file(*state, *path);
  if (!file) return request.reply_error(file.error());
  request.reply_file(std::move(*file), std::string(kReadErrorPrefix));
}

// Empties the pending queue, so a second call with nothing new queued replies [].
void take_launches(const CommandRequest& request) {
  auto state = request.state<LaunchState>();
  if (!state) return request.reply_error(state.error());
  request.reply_json(take_launches_json(*state));
}

void list_downloads(const CommandRequest& request) {
  auto state = request.state<downloads::DownloadState>();
  if (!state) return request.reply_error(state.error());
  request.reply_json(downloads::zv_list_downloads(*state));
}

// zv_open_download and zv_show_download: "path", then the records.
template <class Body>
void on_recorded_path(const CommandRequest& request, Body body) {
  // The argument is checked before the state, so a missing "path" is the error reported even when
  // the state is also missing.
  auto path = request.arg_string("path");
  if (!path) return request.reply_error(path.error());
  auto state = request.state<downloads::DownloadState>();
  if (!state) return request.reply_error(state.error());
  reply(request, body(*state, *path));
}

void clear_downloads(const CommandRequest& request) {
  // A copy of the handle, captured by reference by the save callback that zv_clear_downloads calls
  // with the remaining records.
  shell::AppHandle app = request.app();
  auto state = request.state<downloads::DownloadState>();
  if (!state) return request.reply_error(state.error());
  downloads::zv_clear_downloads(*state, [&app](const std::vector<downloads::DownloadRecord>& list) {
    downloads::save_downloads(app, list);
  });
  // Once the state is found, the reply is null whatever the save did.
  request.reply_json("null");
}

void open_downloads_folder(const CommandRequest& request) {
  reply(request, downloads::zv_open_downloads_folder(platform::downloads_folder()));
}

// The drag runs inside post_to_ui, at once, since this is the UI thread; the
// reply waits for its end.
void drag_download(const CommandRequest& request) {
  // The two lambdas below capture `app` by reference, so they are valid only while this call is
  // running.
  shell::AppHandle app = request.app();
  auto path = request.arg_string("path");
  if (!path) return request.reply_error(path.error());
  auto state = request.state<downloads::DownloadState>();
  if (!state) return request.reply_error(state.error());
  reply(request, downloads::zv_drag_download(
                     *state, *path, [&app] { return main_window(app); },
                     [&app](const std::optional<shell::Window>& window, const std::string& file) {
                       // The window and file are copied into the posted task, so it does not
                       // depend on this frame.
                       return app.post_to_ui([window, file] {
                         auto handle = window->native_handle();
                         // A window with no native handle gives no drag and no separate error.
                         if (!handle) return;
                         platform::start_file_drag(*handle, file, config::drag_preview_png());
                       });
                     }));
}

void register_shell_command(const CommandRequest& request) {
  auto path = platform::executable_path();
  if (!path) return request.reply_error(path.error());
  auto result = register_shell(*path);
  // The reply carries the registry error's text field.
  if (!result) return request.reply_error(result.error().text);
  request.reply_json("null");
}

// Downloads the installer on the blocking pool; once it has passed every
// check, starts it and asks the shell to end the program before replying.
void install_update(CommandRequest request) {
  shell::AppHandle app = request.app();
  // An InstallerSteps placed in the app state takes the place of the default download and start
  // steps.
  const auto* replaced = app.try_state<services::InstallerSteps>();
  services::InstallerSteps steps = replaced ? *replaced : services::InstallerSteps{};
  // The request is moved into the task so that it outlives this call; the page waits for the reply
  // from the continuation.
  app.runtime().spawn([request = std::move(request), app, steps = std::move(steps)]() mutable {
    app.runtime()
        .spawn_blocking([site = site_url(), download = steps.download] { return download(site); })
        .then([request = std::move(request), app, start = steps.start](auto outcome) {
          // The outer error is a failure of the blocking task itself; the inner one is the
          // download's own error text.
          if (!outcome) return request.reply_error(outcome.error());
          if (!*outcome) return request.reply_error(outcome->error());
          if (auto started = start(**outcome); !started) {
            return request.reply_error(started.error());
          }
          // The exit is requested first, and the null reply is still sent afterward.
          app.exit(0);
          request.reply_json("null");
        });
  });
}

// Runs the sign-in attempt on the blocking pool; the main window comes back
// to the front before the page receives the token.
void google_sign_in(CommandRequest request) {
  shell::AppHandle app = request.app();
  app.runtime().spawn([request = std::move(request), app]() mutable {
    app.runtime()
        .spawn_blocking([site = site_url()] { return services::run_google_sign_in(site); })
        .then([request = std::move(request), app](auto outcome) {
          if (!outcome) return request.reply_error(outcome.error());
          if (!*outcome) return request.reply_error(outcome->error());
          // Errors from restoring and focusing are ignored; with no main window the token is still
          // sent.
          if (auto window = main_window(app)) {
            (void)window->unminimize();
            (void)window->set_focus();
          }
          // The token goes to the page as a JSON string.
          request.reply_json(json::quote(**outcome));
        });
  });
}

}  // namespace

bool command_dispatcher(shell::CommandRequest request) {
  auto command = select_command(request.name());
  // An unknown name returns false with no reply, leaving the request to whatever else handles
  // commands.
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
    case Command::open_download:
      on_recorded_path(request, [](auto& state, const std::string& path) {
        return downloads::zv_open_download(state, path);
      });
      break;
    case Command::show_download:
      on_recorded_path(request, [](auto& state, const std::string& path) {
        return downloads::zv_show_download(state, path);
      });
      break;
    case Command::clear_downloads:
      clear_downloads(request);
      break;
    case Command::open_downloads_folder:
      open_downloads_folder(request);
      break;
    case Command::list_downloads:
      list_downloads(request);
      break;
    case Command::drag_download:
      drag_download(request);
      break;
    case Command::install_update:
      install_update(std::move(request));
      break;
    case Command::google_sign_in:
      google_sign_in(std::move(request));
      break;
  }
  return true;
}

}  // namespace zv::app
