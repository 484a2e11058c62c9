// A tiny application on the shell for the end-to-end tests and the
// benchmark. It opens one window on --url and tells the test what happens,
// one line per fact on standard output:
//   ready | command <name> <args> | download <json> | second <json> |
//   event <name> <payload> | emitted <name> | painted <ms since start>
// Lines on standard input steer it: "emit <event> <json>", "exit <code>",
// "close <label>".
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "base/json_writer.h"
#include "platform/files.h"
#include "shell/app.h"

namespace {

using zv::shell::CommandRequest;

// Runs a real shell app whose one window loads --url; its command handler, download hook, event
// listener and second-start callback each print one line through say. A detached thread turns
// standard-input lines into emits, exits and window queries run on the UI thread. main parses
// flags into Options and builds the context from the compressed asset table and the permission
// table. Only after setup has created the window does it start the stdin reader and print ready,
// so a test can wait for that line before steering. say runs on the stdin thread and in shell
// callbacks, so out_mutex keeps lines whole, and each is flushed at once.
std::mutex out_mutex;

void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// State handed to the shell by manage<Counter>(); probe_state bumps calls once per admitted call,
// so a test sees 1, 2, 3 as it repeats. kTypeName is the text the shell puts in its state errors.
struct Counter {
  static constexpr std::string_view kTypeName = "Probe::Counter";
  std::atomic<int> calls{0};
};

// Has a type name but is never passed to manage, so probe_unmanaged gets the shell's not-managed
// error for it.
struct NeverManaged {
  static constexpr std::string_view kTypeName = "Probe::NeverManaged";
};

// Defaults used when a flag is absent; main overwrites fields from --id, --url, --label, --title,
// --maximized, --report and --no-local-grant. The permission grants name the window main, so a
// different --label puts the window outside them.
struct Options {
  std::string identifier = "com.zenvora.probe";
  std::string url = "zenvora://localhost/";
  std::string label = "main";
  std::string title = "Probe";
  bool maximized = false;
  std::string report_url = "http://localhost:8099/report";
  bool local_grant = true;  // false: the table admits no local page
};

// Milliseconds since the process started, from /proc/self/stat.
double ms_since_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field of the stat line is the command name in parentheses and may hold spaces or
  // ')', so parsing starts two characters past the last ')', at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  // Field 22 is the start time in clock ticks since boot; the loop walks fields 3 to 22 and keeps
  // only that one.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  timespec now{};
  // CLOCK_BOOTTIME also counts from boot, so the two can be subtracted. Example: start at 500
  // ticks with 100 ticks per second is 5000 ms; with now at 5250 ms the result is 250 ms.
  // Resolution is one tick.
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  return now_ms - start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Compresses into a buffer sized for the worst case, then shrinks it to the length the encoder
// wrote back through size; the asset table stores these compressed bodies.
std::string brotli(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The local pages: the index calls a command and reports to the test site.
zv::shell::AssetTable assets(const Options& options) {
  // The index sends one POST to options.report_url with its origin, href, whether the API object
  // exists, and the results or error texts of probe_json and probe_local. After two animation
  // frames it calls probe_painted, which prints painted with the time since start. report_url is
  // pasted into the script text as written.
  const std::string index = R"(<!doctype html>
<html lang="tr"><head><meta charset="utf-8"><title>Yerel</title></head><body><p>yerel sayfa</p>
<script>
(async () => {
  const report = (data) => fetch(")" +
                            options.report_url +
                            R"(", {method: "POST", body: JSON.stringify(data)});
  let result = {page: "local", origin: location.origin, href: location.href,
                has_api: typeof window.__ZV__};
  try { result.json = await __ZV__.core.invoke("probe_json"); } catch (e) { result.error = String(e); }
  try { result.local_only = await __ZV__.core.invoke("probe_local"); } catch (e) { result.local_only_error = String(e); }
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (window.__ZV__) __ZV__.core.invoke("probe_painted").catch(() => {});
  }));
  report(result);
})();
</script></body></html>
)";
  const std::string other = "<!doctype html><title>other</title><p>another local file</p>";
  // A local page holding a frame of the test site, an origin that the table
  // admits but that is not this page's.
  const std::string framed =
      "<!doctype html><title>framed</title><p>local page with a frame</p>"
      "<iframe src=\"http://localhost:8099/frame.html?name=in-local\"></iframe>";
  // Keys are the request paths the shell looks up; other.html and framed.html are extra local
  // pages for navigation and framing cases.
  return {{"/index.html", brotli(index)},
          {"/other.html", brotli(other)},
          {"/framed.html", brotli(framed)}};
}

// One grant for window main admits the test site and, unless --no-local-grant, local pages, with
// one allow id per command; probe_local gets a second grant that admits local pages only. A build
// error ends the process with code 2 before any window exists.
zv::shell::PermissionTable permissions(const Options& options) {
  const std::vector<std::string> commands = {
      "probe_json",      "probe_bytes",   "probe_error", "probe_async",
      "probe_emit",      "probe_path",    "probe_file",  "probe_exit",
      "probe_window",    "probe_painted", "probe_state", "probe_local",
      "probe_unmanaged", "probe_hidden",  "bench_ping",  "bench_bytes"};
  zv::shell::Grant grant;
  grant.windows = {"main"};
  grant.local = options.local_grant;
  grant.remote_urls = {"http://localhost:8099/*"};
  // Ids come from names: probe_json becomes allow-probe-json. app_commands still lists all sixteen
  // names, so the two skipped here are known to the table but granted differently.
  for (const std::string& c : commands) {
    if (c == "probe_hidden") continue;  // handled, but the table admits it to no one
    if (c == "probe_local") continue;   // granted below, to local pages alone
    std::string id = "allow-" + c;
    std::replace(id.begin(), id.end(), '_', '-');
    grant.permissions.push_back(id);
  }
  grant.permissions.push_back("event:default");
  zv::shell::PermissionTableBuilder builder;
  builder.app_commands(commands).grant(std::move(grant));
  // Without the local grant no grant admits local pages, so even probe_local is refused to the
  // index.
  if (options.local_grant) {
    zv::shell::Grant local;
    local.windows = {"main"};
    local.local = true;
    local.permissions = {"allow-probe-local"};
    builder.grant(std::move(local));
  }
  auto table = builder.build();
  if (!table) {
    std::fprintf(stderr, "permission table: %s\n", table.error().c_str());
    std::exit(2);
  }
  return std::move(*table);
}

std::string args_text(const CommandRequest& request) { return request.args().dump(); }

// The benchmark's commands: no output, nothing but the reply.
bool handle_bench(const CommandRequest& request) {
  if (request.name() == "bench_ping") {
    request.reply_json("null");
    return true;
  }
  if (request.name() == "bench_bytes") {
    // Kept across calls and refilled only when the requested size changes, so repeated calls of
    // one size time the reply path, not the fill. Byte i is i mod 256: size 300 gives 0 to 255
    // then 0 to 43. A missing size means zero bytes.
    static std::string bytes;
    size_t size = request.args().value("size", 0);
    if (bytes.size() != size) {
      bytes.resize(size);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
    }
    request.reply_bytes(bytes);
    return true;
  }
  return false;
}

// Entry point for every call the table admits. Returning false makes the shell answer 404 command
// not found; returning true means the request was taken, answered here or later through a copy of
// request.
bool handle(CommandRequest request) {
  const std::string& name = request.name();
  // Benchmark commands skip the log line, so stdout writes do not enter their timings.
  if (name.starts_with("bench_")) return handle_bench(request);
  // One line per call: name, the arguments re-serialized, the origin as local or as origin text,
  // and the window label.
  say("command " + name + " " + args_text(request) + " origin=" +
      (request.origin().is_local() ? std::string("local")
                                   : zv::shell::origin_text(request.origin().url)) +
      " window=" + request.window_label());
  if (name == "probe_json") {
    request.reply_json(R"({"answer":42,"text":"çığ \"q\" \\ /"})");
  } else if (name == "probe_bytes") {
    // Default 256 bytes, byte i set to i mod 256, so the page can check each byte value once.
    size_t size = request.args().value("size", 256);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
    request.reply_bytes(std::move(bytes));
  } else if (name == "probe_file") {
    auto path = request.arg_string("path");
    // With "append": opened as a launched file is, then grown before the
    // engine reads it.
    auto append = request.arg_string("append");
    // A missing path gives the error no path and is answered like any failed open.
    auto file = !path    ? std::unexpected(std::string("no path"))
                : append ? zv::platform::open_regular_file(*path)
                         : zv::platform::open_for_reading(*path);
    if (file && append) {
      // The appended text goes through a new stream opened by path, not through the handle already
      // held in file.
      std::ofstream(*path, std::ios::app | std::ios::binary) << *append;
    }
    if (file) {
      request.reply_file(std::move(*file), "probe: okunamadı: ");
    } else {
      request.reply_error("probe: açılamadı: " + file.error());
    }
  } else if (name == "probe_error") {
    request.reply_error("probe: bir hata oluştu");
  } else if (name == "probe_async") {
    // ui is the thread that ran handle; the three flags in the reply compare other threads with
    // it.
    auto ui = std::this_thread::get_id();
    zv::shell::AppHandle app = request.app();
    // request, ui and app are captured by copy; a live copy of request keeps the call open until
    // reply_json runs in the continuation.
    app.runtime().spawn([request, ui, app]() {
      auto worker = std::this_thread::get_id();
      app.runtime()
          .spawn_blocking([ui] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::this_thread::get_id() != ui;
          })
          .then([request, ui, worker](std::expected<bool, std::string> off_ui) {
            bool reply_off_ui = std::this_thread::get_id() != ui;
            std::string json = "{\"blocking_off_ui\":";
            // A failed blocking task counts as not off the UI thread.
            zv::json::append_bool(json, off_ui.value_or(false));
            json += ",\"task_off_ui\":";
            zv::json::append_bool(json, worker != ui);
            json += ",\"reply_off_ui\":";
            zv::json::append_bool(json, reply_off_ui);
            json += "}";
            request.reply_json(json);
          });
    });
  } else if (name == "probe_emit") {
    auto event = request.arg_string("event");
    if (!event) {
      request.reply_error(event.error());
    } else {
      // A missing payload is sent as null; a present one is re-serialized from the parsed
      // arguments.
      auto payload = request.args().contains("payload") ? request.args()["payload"].dump()
                                                        : std::string("null");
      auto r = request.app().emit(*event, payload);
      if (r) {
        request.reply_json("null");
      } else {
        request.reply_error(r.error());
      }
    }
  } else if (name == "probe_path") {
    auto path = request.arg_string("path");
    if (path) {
      request.reply_json(zv::json::quote(*path));
    } else {
      request.reply_error(path.error());
    }
  } else if (name == "probe_exit") {
    // A missing code means exit code 0. The shell posts the exit to the loop instead of quitting
    // at once, so reply_json still runs first.
    request.app().exit(request.args().value("code", 0));
    request.reply_json("null");
  } else if (name == "probe_window") {
    // Looks up the window that made the call; a missing window or handle is answered with its
    // error text.
    auto window = request.app().window(request.window_label());
    auto handle = window ? window->native_handle() : std::unexpected(std::string("no window"));
    if (!handle) {
      request.reply_error(handle.error());
    } else {
      // The handle is used as the GtkWindow the shell created; the reply gives its title,
      // maximized flag, whether it has an icon, and its size.
      GtkWindow* gtk_window = static_cast<GtkWindow*>(*handle);
      int w = 0, h = 0;
      gtk_window_get_size(gtk_window, &w, &h);
      std::string json =
          "{\"title\":" + zv::json::quote(gtk_window_get_title(gtk_window)) + ",\"maximized\":";
      zv::json::append_bool(json, gtk_window_is_maximized(gtk_window));
      json += ",\"has_icon\":";
      zv::json::append_bool(json, gtk_window_get_icon(gtk_window) != nullptr);
      json += ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
      request.reply_json(json);
    }
  } else if (name == "probe_painted") {
    say("painted " + std::to_string(ms_since_start()));
    request.reply_json("null");
  } else if (name == "probe_state") {
    // state<Counter> is the one managed instance; the atomic pre-increment gives each concurrent
    // call its own count.
    int calls = ++request.app().state<Counter>().calls;
    request.reply_json(std::to_string(calls));
  } else if (name == "probe_unmanaged") {
    // NeverManaged is never managed, so this takes the error branch and passes on the shell's
    // message.
    auto state = request.state<NeverManaged>();
    if (state) {
      request.reply_json("null");
    } else {
      request.reply_error(state.error());
    }
  } else if (name == "probe_local") {
    request.reply_json("\"local only\"");
  } else if (name == "probe_hidden") {
    request.reply_json("\"hidden\"");
  } else {
    return false;
  }
  return true;
}

// Receives the web view's download events: a request is printed and may be steered by text in its
// URL; a finish is printed with its path, or null, and its success flag.
bool on_download(zv::shell::Webview& webview, zv::shell::DownloadEvent& event) {
  if (auto* requested = std::get_if<zv::shell::DownloadRequested>(&event)) {
    say("download {\"kind\":\"requested\",\"webview\":" + zv::json::quote(webview.label()) +
        ",\"url\":" + zv::json::quote(requested->url) +
        ",\"destination\":" + zv::json::quote(requested->destination) + "}");
    // A URL containing rename gets .renamed appended to the destination: x.pdf becomes
    // x.pdf.renamed. A URL with both rename and cancel is renamed and then refused.
    if (requested->url.find("rename") != std::string::npos) {
      requested->destination += ".renamed";
    }
    return requested->url.find("cancel") == std::string::npos;
  }
  // Anything that is not a request is taken as DownloadFinished; std::get throws if the variant
  // holds another alternative.
  auto& finished = std::get<zv::shell::DownloadFinished>(event);
  std::string json = "{\"kind\":\"finished\",\"url\":" + zv::json::quote(finished.url) +
                     ",\"path\":" + (finished.path ? zv::json::quote(*finished.path) : "null") +
                     ",\"success\":";
  zv::json::append_bool(json, finished.success);
  say("download " + json + "}");
  return true;
}

// Runs on a detached thread until standard input ends, one command per line; unknown verbs are
// ignored. Window work is posted to the UI thread, where native handles are handed out.
void read_stdin(zv::shell::AppHandle app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "emit") {
      std::string event, payload;
      in >> event;
      // The payload is the rest of the line after leading spaces, and an empty rest is sent as
      // null. Example: emit probe-event {"a":1} emits {"a":1} on probe-event.
      std::getline(in >> std::ws, payload);
      auto r = app.emit(event, payload.empty() ? "null" : payload);
      say(r ? "emitted " + event : "emit-failed " + r.error());
    } else if (verb == "exit") {
      int code = 0;
      in >> code;
      app.exit(code);
    } else if (verb == "state") {
      std::string label;
      in >> label;
      (void)app.post_to_ui([app, label] {
        auto w = app.window(label);
        auto h = w ? w->native_handle() : std::unexpected(std::string("no window"));
        if (!h) return say("state none");
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(*h));
        // Before the window is realized gtk_widget_get_window returns null, which counts as not
        // minimized.
        bool iconified = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
        std::string json = "{\"minimized\":";
        zv::json::append_bool(json, iconified);
        json += ",\"active\":";
        zv::json::append_bool(json, gtk_window_is_active(static_cast<GtkWindow*>(*h)));
        say("state " + json + "}");
      });
    } else if (verb == "close") {
      std::string label;
      in >> label;
      (void)app.post_to_ui([app, label] {
        // A label with no window or no handle is ignored without output.
        if (auto w = app.window(label)) {
          if (auto h = w->native_handle()) gtk_window_close(static_cast<GtkWindow*>(*h));
        }
      });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A flag that takes a value reads the next argument, or an empty string when the flag comes
    // last; unknown arguments are skipped.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--id")
      options.identifier = next();
    else if (arg == "--url")
      options.url = next();
    else if (arg == "--label")
      options.label = next();
    else if (arg == "--title")
      options.title = next();
    else if (arg == "--maximized")
      options.maximized = true;
    else if (arg == "--report")
      options.report_url = next();
    else if (arg == "--no-local-grant")
      options.local_grant = false;
  }

  zv::shell::Context context;
  context.identifier = options.identifier;
  context.product_name = "Probe";
  context.version = "0.0.1";
  context.assets = assets(options);
  context.permissions = permissions(options);
  context.default_window_icon = zv::shell::WindowIcon{2, 2, std::string(16, '\x7f')};

  // single_instance gets a later start's working directory and arguments, prints them as second
  // JSON, then unminimizes and focuses the window labelled main, whatever --label set.
  auto app = zv::shell::Builder()
                 .single_instance(
                     [](zv::shell::AppHandle& app, std::vector<std::string> args, std::string cwd) {
                       std::string json = "{\"cwd\":" + zv::json::quote(cwd) + ",\"args\":[";
                       for (size_t i = 0; i < args.size(); ++i) {
                         if (i > 0) json += ",";
                         zv::json::append_string(json, args[i]);
                       }
                       say("second " + json + "]}");
                       if (auto window = app.window("main")) {
                         (void)window->unminimize();
                         (void)window->set_focus();
                       }
                     })
                 .manage<Counter>()
                 .command_handler(handle)
                 .setup([options](zv::shell::AppHandle& app) -> std::expected<void, std::string> {
                   // Native listener, printed so a test can check that emits from pages reach
                   // native code.
                   app.listen("probe-event", [](const std::string& payload) {
                     say("event probe-event " + payload);
                   });
                   zv::shell::WindowSettings settings;
                   settings.label = options.label;
                   settings.url = options.url;
                   settings.title = options.title;
                   settings.inner_size = {1000, 700};
                   settings.min_inner_size = zv::shell::LogicalSize{640, 480};
                   settings.maximized = options.maximized;
                   settings.on_download = on_download;
                   // A failed window fails setup, so build returns the error and main exits with
                   // 3.
                   auto window = app.create_window(std::move(settings));
                   if (!window) return std::unexpected(window.error());
                   // The stdin reader and ready come only after the window exists, so the test's
                   // first commands find a window.
                   std::thread(read_stdin, app).detach();
                   say("ready");
                   return {};
                 })
                 .build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "probe could not start: %s\n", app.error().c_str());
    return 3;
  }
  // Blocks in the shell's loop until an exit request or until the last window closes.
  app->run();
}
