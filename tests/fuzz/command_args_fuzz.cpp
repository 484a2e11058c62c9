// libFuzzer target for the arguments of a page's command call as the shell
// reads them: the call's body goes through the shell core (with the engine-less
// test backend) to a handler that echoes its arguments. Holds: an admitted
// call's arguments are an object equal to what the JSON reader makes of the
// body (empty when the body is no JSON object), and they come back as the
// same value; a refused one is refused with the shell's text, and only when
// the body nests deeply; a text argument is the string under its key or the
// shell's refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/fake_platform.h"
#include "shell/permissions.h"

namespace {

using namespace zv::shell;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kRefusal = "invalid args for command zv_echo: ";

struct Shell {
  test::FakePlatform* platform = nullptr;
  std::shared_ptr<detail::Core> core;
  std::optional<nlohmann::json> seen;  // the arguments the handler received
  std::optional<std::expected<std::string, std::string>> path;  // its text argument "path"
};

Shell& shell() {
  static Shell* made = [] {
    auto* s = new Shell;
    auto table = PermissionTableBuilder()
                     .app_commands({"zv_echo"})
                     .grant({{"main"}, {}, true, {"http://localhost:8099/*"}, {"allow-zv-echo"}})
                     .build();
    check(table.has_value());
    Context context;
    context.identifier = "com.zenvora.fuzz";
    context.version = "0.0.0";
    context.permissions = std::move(*table);
    detail::BuilderParts parts;
    parts.command_handler = [s](CommandRequest request) {
      s->seen = request.args();
      s->path = request.arg_string("path");
      request.reply_json(request.args().dump());
      return true;
    };
    auto platform = std::make_unique<test::FakePlatform>();
    s->platform = platform.get();
    s->core =
        std::make_shared<detail::Core>(std::move(context), std::move(parts), std::move(platform));
    check(s->core->start().has_value());
    WindowSettings settings;
    settings.label = "main";
    settings.url = "http://localhost:8099/page.html";
    check(s->core->create_window(settings).has_value());
    return s;
  }();
  return *made;
}

// Nesting depth of a JSON value: 0 for a scalar.
int depth(const nlohmann::json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Shell& s = shell();
  std::string body(reinterpret_cast<const char*>(data), size);
  s.seen.reset();
  s.path.reset();
  std::optional<backend::IpcResponse> answer;
  s.core->handle_ipc({"zv_echo", body, "http://localhost:8099", true, "main"},
                     [&](backend::IpcResponse response) { answer = std::move(response); });
  while (!answer && s.platform->run_pending() > 0) {
  }
  check(answer.has_value());

  const nlohmann::json reference = nlohmann::json::parse(body, nullptr, false);
  const bool object = !reference.is_discarded() && reference.is_object();
  if (answer->kind == backend::IpcResponse::Kind::json) {
    // Arguments that are no object reach the handler as none.
    check(s.seen.has_value() && s.seen->is_object());
    if (object) {
      check(*s.seen == reference);
    } else {
      check(s.seen->empty());
    }
    check(nlohmann::json::parse(answer->body) == *s.seen);
    // The text argument: the string under its key, else the shell's refusal.
    check(s.path.has_value());
    auto it = s.seen->find("path");
    if (it != s.seen->end() && it->is_string()) {
      check(s.path->has_value() && **s.path == it->get<std::string>());
    } else {
      check(!s.path->has_value() &&
            s.path->error().starts_with("invalid args `path` for command `zv_echo`: "));
    }
  } else {
    // Only nesting deeper than the shell walks is refused before the handler.
    check(!s.seen.has_value());
    check(answer->kind == backend::IpcResponse::Kind::error);
    check(std::string_view(answer->body).starts_with(kRefusal));
    check(reference.is_discarded() || depth(reference) > 32);
  }
  return 0;
}
