// A command call from a page, as the shell hands it to the program's command
// handler once the permission table has admitted it.
//
// Copies share one reply channel: the first reply wins, later ones are
// dropped. Replies may be sent from any thread; the shell carries them to the
// UI thread. When the last copy goes without a reply, the page's call is
// rejected with "command <name> ended without a reply".
#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/files.h"
#include "shell/permissions.h"
#include "shell/state.h"

namespace zv::shell {

class AppHandle;

namespace detail {
struct RequestData;
}

class CommandRequest {
 public:
  explicit CommandRequest(std::shared_ptr<detail::RequestData> data) : data_(std::move(data)) {}

  const std::string& name() const;
  // Always an object: empty when the page sent no object, which only the
  // taking of an argument refuses.
  const nlohmann::json& args() const;
  const std::string& window_label() const;
  const std::string& webview_label() const;
  const CallOrigin& origin() const;
  AppHandle app() const;

  // The text argument `key`; error: the shell's refusal text naming the
  // argument and the command (also when the arguments are no JSON object).
  std::expected<std::string, std::string> arg_string(std::string_view key) const;

  // Managed state for a command argument named `state`; error: the refusal
  // text naming `state` and the command.
  template <class T>
  std::expected<std::reference_wrapper<T>, std::string> state() const {
    if (T* found = static_cast<T*>(find_state(typeid(T)))) return std::ref(*found);
    return std::unexpected(state_refusal(state_type_name<T>()));
  }

  // Pre-serialised JSON, sent byte for byte as the value.
  void reply_json(std::string json_text) const;
  // Raw bytes; the page receives a Uint8Array.
  void reply_bytes(std::string bytes) const;
  // Raw bytes: the rest of the opened file, which the engine reads itself, so
  // the bytes are never held here. When reading fails the call is rejected
  // with `read_error_prefix` and the system's error text ("out of memory"
  // when the bytes cannot be held).
  void reply_file(platform::OpenedFile file, std::string read_error_prefix) const;
  // The page's call is rejected with this text.
  void reply_error(std::string text) const;
  bool replied() const;

 private:
  void* find_state(const std::type_info& type) const;
  std::string state_refusal(std::string_view type_name) const;

  std::shared_ptr<detail::RequestData> data_;
};

// "invalid args `<arg>` for command `<command>`: <why>"
std::string invalid_args_text(std::string_view arg, std::string_view command, std::string_view why);

}  // namespace zv::shell
