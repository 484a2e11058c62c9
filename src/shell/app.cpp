/*
 * Gives the shell's public handle types their behaviour by forwarding to a shared core object, to
 * a per-window record or to per-command data. Window and Webview built from the same record see
 * the same closed flag and address, read under the record's mutex. A command's replies go out
 * through its own channel, each as one response of a kind: JSON, raw bytes, an opened file or
 * error text. Free helpers shape argument errors, report missing state and check event names.
 */
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "shell/core.h"
#include "shell/events.h"

namespace zv::shell {

// --- state -------------------------------------------------------------------------

namespace detail {

// With a GNU-compatible compiler the runtime demangler gives the readable name, and its buffer is
// released with free. When demangling fails, or on other compilers, the name from type_info is
// returned as it is.
std::string demangled_name(const std::type_info& type) {
#if defined(__GNUG__)
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && name != nullptr) {
    std::string out(name);
    std::free(name);
    return out;
  }
#endif
  return type.name();
}

// Ends the process at once with code 101. _Exit runs no destructors or exit handlers, so both
// streams are flushed by hand first.
void state_missing(std::string_view type_name) {
  std::fprintf(stderr, "state() called before manage() for %.*s\n",
               static_cast<int>(type_name.size()), type_name.data());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace detail

void App::run() { core_->run(); }

// --- app handle ------------------------------------------------------------------

void* AppHandle::find_state(const std::type_info& type) const {
  return core_->find_state(std::type_index(type));
}

std::expected<void, std::string> AppHandle::emit(std::string_view event,
                                                 std::string_view json) const {
  // The empty target is what sets this apart from emit_to, which passes its label.
  return core_->emit(std::nullopt, event, json);
}

std::expected<void, std::string> AppHandle::emit_to(std::string_view target, std::string_view event,
                                                    std::string_view json) const {
  return core_->emit(target, event, json);
}

ListenerId AppHandle::listen(std::string event,
                             std::function<void(const std::string&)> handler) const {
  return core_->listen(std::move(event), std::move(handler));
}

void AppHandle::unlisten(ListenerId id) const { core_->unlisten(id); }

std::expected<Window, std::string> AppHandle::create_window(WindowSettings settings) const {
  return core_->create_window(std::move(settings));
}

std::optional<Window> AppHandle::window(std::string_view label) const {
  return core_->window(label);
}

std::expected<void, std::string> AppHandle::post_to_ui(std::function<void()> work) const {
  return core_->post_to_ui(std::move(work));
}

void AppHandle::exit(int code) const { core_->exit(code); }

std::expected<std::string, std::string> AppHandle::app_data_dir() const {
  return core_->app_data_dir();
}

std::expected<std::string, std::string> AppHandle::local_data_dir() const {
  return core_->local_data_dir();
}

// These return references into the core's context, so they stay valid only while the core does.
const std::string& AppHandle::identifier() const { return core_->context().identifier; }
const std::string& AppHandle::product_name() const { return core_->context().product_name; }
const std::string& AppHandle::version() const { return core_->context().version; }
Runtime& AppHandle::runtime() const { return core_->runtime(); }

// --- windows -----------------------------------------------------------------------

const std::string& Window::label() const { return record_->label; }
AppHandle Window::app() const { return AppHandle(core_); }

bool Window::is_webview() const {
  // closed is read under the record's mutex, like url below. A window counts as a webview exactly
  // while its record is not closed.
  std::lock_guard lock(record_->mutex);
  return !record_->closed;
}

std::optional<Webview> Window::webview() const {
  // A closed record gives no Webview; a Webview taken before the close still refers to the same
  // record.
  if (!is_webview()) return std::nullopt;
  return Webview(core_, record_);
}

std::expected<void, std::string> Window::unminimize() const {
  // with_window_backend receives the record and the action; its result, success or error text, is
  // passed back unchanged.
  return core_->with_window_backend(record_, [](backend::WindowBackend& w) { w.unminimize(); });
}

std::expected<void, std::string> Window::set_focus() const {
  return core_->with_window_backend(record_, [](backend::WindowBackend& w) { w.set_focus(); });
}

std::expected<void*, std::string> Window::native_handle() const {
  // Unlike unminimize and set_focus, this reads the backend directly, so it is refused off the UI
  // thread. A record without a backend counts as closed.
  if (!core_->on_ui_thread()) {
    return std::unexpected(std::string("the native handle is only available on the UI thread"));
  }
  if (!record_->backend) return std::unexpected("window " + record_->label + " is closed");
  return record_->backend->native_handle();
}

const std::string& Webview::label() const { return record_->label; }
Window Webview::window() const { return Window(core_, record_); }
AppHandle Webview::app() const { return AppHandle(core_); }

std::string Webview::url() const {
  std::lock_guard lock(record_->mutex);
  // Returns a copy made under the lock.
  return record_->url;
}

// --- command requests ----------------------------------------------------------------

const std::string& CommandRequest::name() const { return data_->name; }
const nlohmann::json& CommandRequest::args() const { return data_->args; }
const std::string& CommandRequest::window_label() const { return data_->window_label; }
const std::string& CommandRequest::webview_label() const { return data_->webview_label; }
const CallOrigin& CommandRequest::origin() const { return data_->origin; }
AppHandle CommandRequest::app() const { return AppHandle(data_->core); }

// Gives every argument error the same shape: arg "path", command "open" and why "missing" give
// "invalid args `path` for command `open`: missing".
std::string invalid_args_text(std::string_view arg, std::string_view command,
                              std::string_view why) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

std::expected<std::string, std::string> CommandRequest::arg_string(std::string_view key) const {
  // When the arguments as a whole could not be used, that reason is given for every key before any
  // lookup.
  if (data_->args_unusable) {
    return std::unexpected(invalid_args_text(key, data_->name, *data_->args_unusable));
  }
  auto it = data_->args.find(key);
  if (it == data_->args.end()) {
    return std::unexpected(
        invalid_args_text(key, data_->name, "missing required key " + std::string(key)));
  }
  // A key that is present but of another JSON type names that type, e.g. "expected a string, found
  // number".
  if (!it->is_string()) {
    return std::unexpected(invalid_args_text(
        key, data_->name, "expected a string, found " + std::string(it->type_name())));
  }
  return it->get<std::string>();
}

void* CommandRequest::find_state(const std::type_info& type) const {
  return data_->core->find_state(std::type_index(type));
}

std::string CommandRequest::state_refusal(std::string_view type_name) const {
  // Uses the argument error form with "state" as the argument name, so a state that is not managed
  // is reported like a bad argument.
  return invalid_args_text("state", data_->name,
                           "state " + std::string(type_name) + " is not managed");
}

void CommandRequest::reply_json(std::string json_text) const {
  // Each reply is one IpcResponse made of a kind, a text and a file slot; the slot stays empty
  // except in file replies.
  data_->channel->send({backend::IpcResponse::Kind::json, std::move(json_text), {}});
}

void CommandRequest::reply_bytes(std::string bytes) const {
  data_->channel->send({backend::IpcResponse::Kind::bytes, std::move(bytes), {}});
}

void CommandRequest::reply_file(platform::OpenedFile file, std::string read_error_prefix) const {
  // In a file reply the text slot carries the prefix to put before a read error.
  data_->channel->send(
      {backend::IpcResponse::Kind::file, std::move(read_error_prefix), std::move(file)});
}

void CommandRequest::reply_error(std::string text) const {
  data_->channel->send({backend::IpcResponse::Kind::error, std::move(text), {}});
}

bool CommandRequest::replied() const { return data_->channel->replied(); }

// --- events --------------------------------------------------------------------------

bool is_valid_event_name(std::string_view name) {
  // Accepts a non-empty name made only of ASCII letters, digits and - / : _. For example
  // "auth:done" passes, while "auth done" and "" fail.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace zv::shell
