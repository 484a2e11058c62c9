/*
 * Implements the shell core: it starts the platform backend, runs the event loop, keeps the tables
 * of windows and listeners, and turns page calls into command requests. Page calls arrive through
 * handle_ipc, which checks the origin and frame, asks the permission table and parses the
 * arguments. It then passes a RequestData to the event commands or to the program's command
 * handler, and each reply travels back through a ReplyChannel that posts it to the UI thread.
 * Events reach native listeners at once and page listeners through a posted delivery that checks
 * them again. Backend reports of navigations, documents and closes keep each WindowRecord's URL
 * and shown origin current, and that origin decides which frames may call and who may listen.
 */
#include "shell/core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/json_depth.h"
#include "platform/known_folders.h"
#include "platform/native_path.h"
#include "shell/events.h"

namespace zv::shell::detail {
namespace {

using Kind = backend::IpcResponse::Kind;

// Arguments and payloads nest no deeper than this. Reading, copying and
// writing a JSON document recurse once per level on the UI thread, so
// deeper text from a page is refused before it is parsed.
constexpr std::size_t kMaxJsonDepth = 512;

// The label must be non-empty and hold only ASCII letters, digits and - / : _, so "main" passes
// and "my window" fails.
bool valid_label(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Wraps the text as an error response with no file, for refusals made before a RequestData exists.
void refuse(const std::function<void(backend::IpcResponse)>& respond, std::string text) {
  respond({Kind::error, std::move(text), {}});
}

}  // namespace

// --- reply channel -----------------------------------------------------------

ReplyChannel::~ReplyChannel() {
  // A channel dropped without a reply still answers the page, so no call stays pending.
  if (!replied_.load()) {
    send({Kind::error, "command " + command_ + " ended without a reply", {}});
  }
}

bool ReplyChannel::send(backend::IpcResponse response) {
  // exchange lets exactly one sender through across threads; every later reply returns false and
  // is dropped.
  if (replied_.exchange(true)) return false;
  auto core = core_.lock();
  // With the core gone the reply is counted as sent but goes nowhere.
  if (!core) return true;
  // The function is copied into the posted work; a post that fails because the loop has ended is
  // ignored.
  auto respond = respond_;
  (void)core->post_to_ui([respond = std::move(respond), response = std::move(response)]() mutable {
    respond(std::move(response));
  });
  return true;
}

// --- core ----------------------------------------------------------------------

Core::Core(Context context, BuilderParts parts, std::unique_ptr<backend::Platform> platform)
    : context_(std::move(context)), parts_(std::move(parts)), platform_(std::move(platform)) {}

Core::~Core() = default;

std::expected<void, std::string> Core::start() {
  // on_ui_thread compares against this id, so start must run on the thread that later calls run.
  ui_thread_ = std::this_thread::get_id();
  // A failure to find the local data folder fails the start before the backend is touched.
  auto profile = local_data_dir();
  if (!profile) return std::unexpected(profile.error());
  if (auto r = platform_->init(*this, context_, zv::native_path::join(*profile, "webview")); !r) {
    return r;
  }
  // Set up only when a callback was given; in a later start the backend ends the process here with
  // code 0.
  if (parts_.single_instance) {
    if (auto r = platform_->start_single_instance(single_instance_names(context_.identifier)); !r) {
      return std::unexpected("single instance: " + r.error());
    }
  }
  return {};
}

void Core::run() {
  // The set-up hook runs once the loop is ready; an error is printed and the process ends with
  // code 1.
  int code = platform_->run([this] {
    if (!parts_.setup) return;
    AppHandle handle(self());
    if (auto r = parts_.setup(handle); !r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      std::fflush(stdout);
      std::fflush(stderr);
      // _Exit flushes nothing, hence the explicit flushes just before it.
      std::_Exit(1);
    }
  });
  loop_ended_ = true;
  // Close what is left so the engine can finish its work, then end at once:
  // threads of the run time may still be inside program code.
  std::vector<std::shared_ptr<WindowRecord>> left;
  {
    std::lock_guard lock(windows_mutex_);
    // The map is emptied under the lock, and the backends are released after the lock has been
    // dropped.
    for (auto& [label, record] : windows_) left.push_back(record);
    windows_.clear();
  }
  for (auto& record : left) {
    {
      std::lock_guard lock(record->mutex);
      // Marked closed before the backend goes, so with_window_backend refuses new work for the
      // window.
      record->closed = true;
    }
    record->backend.reset();
  }
  // The platform stays: other threads may still post to it, which now fails.
  // Not fflush(nullptr): a thread blocked reading stdin holds its lock.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void* Core::find_state(std::type_index type) const {
  auto it = parts_.states.find(type);
  // The key is the type_index taken at manage; nullptr when no object of that type was managed.
  return it == parts_.states.end() ? nullptr : it->second.get();
}

std::expected<void, std::string> Core::post_to_ui(std::function<void()> work) {
  if (loop_ended_) return std::unexpected(std::string("the event loop has ended"));
  // On the UI thread the work runs inline, before post_to_ui returns.
  if (on_ui_thread()) {
    work();
    return {};
  }
  // A failed post means the loop has ended, even when loop_ended_ is not yet set.
  if (!platform_ || !platform_->post(std::move(work))) {
    return std::unexpected(std::string("the event loop has ended"));
  }
  return {};
}

void Core::exit(int code) {
  // The core is captured weakly, so a queued quit does not keep it alive; quit always runs on the
  // UI thread.
  auto weak = weak_from_this();
  if (loop_ended_ || !platform_) return;
  platform_->post([weak, code] {
    if (auto core = weak.lock(); core && core->platform_) core->platform_->quit(code);
  });
}

std::expected<std::string, std::string> Core::app_data_dir() {
  auto home = zv::platform::roaming_app_data();
  if (!home) return home;
  // An error from finding the roaming folder is passed on unchanged.
  return zv::native_path::join(*home, context_.identifier);
}

std::expected<std::string, std::string> Core::local_data_dir() {
  auto home = zv::platform::local_app_data();
  if (!home) return home;
  return zv::native_path::join(*home, context_.identifier);
}

// --- windows ---------------------------------------------------------------------

std::expected<Window, std::string> Core::create_window(WindowSettings settings) {
  // Checked first, because the backend's create_window may be called on the UI thread only.
  if (!on_ui_thread()) {
    return std::unexpected(std::string("windows can only be created on the UI thread"));
  }
  if (!valid_label(settings.label)) {
    return std::unexpected("invalid window label \"" + settings.label + "\"");
  }
  {
    std::lock_guard lock(windows_mutex_);
    // The check and the later emplace take the lock separately; windows are added only here, on
    // the UI thread.
    if (windows_.contains(settings.label)) {
      return std::unexpected("a window labelled " + settings.label + " already exists");
    }
  }
  auto rec = std::make_shared<WindowRecord>();
  rec->label = settings.label;
  rec->on_download = settings.on_download;
  rec->url = settings.url;
  // The starting URL's origin stands for the page until the engine reports the document; it is
  // empty when the URL has no host.
  rec->shown_origin = page_origin(settings.url);
  {
    // Present before the backend exists: its first requests find the window.
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(rec->label, rec);
  }
  auto made = platform_->create_window(settings, context_.default_window_icon, settings.label);
  if (!made) {
    std::lock_guard lock(windows_mutex_);
    // The record is removed on failure, so the label can be used again.
    windows_.erase(rec->label);
    return std::unexpected(made.error());
  }
  rec->backend = std::move(*made);
  return Window(self(), rec);
}

std::shared_ptr<WindowRecord> Core::record(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  // Returns a shared owner, so the record stays valid after the lock is dropped, even if the
  // window closes meanwhile.
  return it == windows_.end() ? nullptr : it->second;
}

std::optional<Window> Core::window(std::string_view label) {
  auto rec = record(label);
  if (!rec) return std::nullopt;
  return Window(self(), rec);
}

std::expected<void, std::string> Core::with_window_backend(
    const std::shared_ptr<WindowRecord>& rec, std::function<void(backend::WindowBackend&)> work) {
  const auto closed = [&] { return std::unexpected("window " + rec->label + " is closed"); };
  {
    std::lock_guard lock(rec->mutex);
    if (rec->closed) return closed();
  }
  return post_to_ui([rec, work = std::move(work)] {
    // A window that closes after the check has an empty backend by the time this runs, so the work
    // is skipped.
    if (rec->backend) work(*rec->backend);
  });
}

void Core::window_closed(std::string_view label) {
  std::shared_ptr<WindowRecord> rec;
  bool none_left;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    // An unknown label, such as a second report for the same window, is ignored.
    if (it == windows_.end()) return;
    rec = it->second;
    windows_.erase(it);
    // Decided under the same lock as the erase, so the close that empties the map is the one that
    // quits.
    none_left = windows_.empty();
  }
  {
    std::lock_guard lock(rec->mutex);
    rec->closed = true;
    rec->url.clear();
  }
  {
    std::lock_guard lock(listeners_mutex_);
    // The window's page listeners go with it, so later emits find none for this label.
    std::erase_if(page_listeners_, [&](const PageListener& l) { return l.webview == label; });
  }
  // The backend is calling us from its own teardown: release it afterwards.
  if (rec->backend) {
    // The backend is calling from its own teardown, so it is deleted later by posted work rather
    // than now.
    auto* released = rec->backend.release();
    platform_->post([released] { delete released; });
  }
  if (none_left) platform_->quit(0);
}

void Core::page_committed(std::string_view webview_label, std::string url) {
  if (auto rec = record(webview_label)) {
    std::lock_guard lock(rec->mutex);
    // Until the engine reports the new document and its own origin, which
    // may not be the address's (blob:, about:blank, a sandbox); a document
    // restored from the engine's cache is not reported again.
    rec->shown_origin = page_origin(url);
    rec->url = std::move(url);
  }
  std::lock_guard lock(listeners_mutex_);
  // The old page's listeners are dropped; deliveries already posted check the list again and skip
  // their ids.
  std::erase_if(page_listeners_, [&](const PageListener& l) { return l.webview == webview_label; });
}

void Core::document_shown(std::string_view webview_label, std::string origin) {
  auto rec = record(webview_label);
  if (!rec) return;
  std::lock_guard lock(rec->mutex);
  // An opaque "null" becomes empty, which has_shown_origin never matches, so such a document
  // cannot listen.
  rec->shown_origin = origin == "null" ? std::string() : std::move(origin);
}

bool Core::download(std::string_view webview_label, DownloadEvent& event) {
  auto rec = record(webview_label);
  // With no window or no handler, the download is allowed.
  if (!rec || !rec->on_download) return true;
  Webview webview(self(), rec);
  return rec->on_download(webview, event);
}

void Core::second_start(std::uint32_t kind, std::string_view data) {
  if (!parts_.single_instance) return;
  // A message that does not decode is dropped.
  auto start = decode_second_start(kind, data);
  if (!start) return;
  {
    std::lock_guard lock(second_starts_mutex_);
    second_starts_.push_back(std::move(*start));
    // Only one worker drains the queue: a start arriving while it runs is only queued, so
    // callbacks run one at a time in arrival order.
    if (second_starts_running_) return;
    second_starts_running_ = true;
  }
  auto weak = weak_from_this();
  (void)runtime_.spawn_blocking([weak] {
    if (auto core = weak.lock()) core->run_second_starts();
  });
}

void Core::run_second_starts() {
  AppHandle handle(self());
  while (true) {
    SecondStart start;
    {
      std::lock_guard lock(second_starts_mutex_);
      if (second_starts_.empty()) {
        // Cleared under the lock that found the queue empty, so a start queued right after this
        // spawns a new worker and is not lost.
        second_starts_running_ = false;
        return;
      }
      start = std::move(second_starts_.front());
      second_starts_.pop_front();
    }
    try {
      parts_.single_instance(handle, std::move(start.args), std::move(start.working_directory));
    } catch (...) {
      // That start is lost; the ones after it still arrive.
    }
  }
}

// --- events ----------------------------------------------------------------------

std::expected<void, std::string> Core::emit(std::optional<std::string_view> target,
                                            std::string_view event, std::string_view json) {
  if (!is_valid_event_name(event)) {
    return std::unexpected("invalid event name \"" + std::string(event) + "\"");
  }
  // Depth is checked before accept, because accept recurses once per level.
  if (zv::json::nests_deeper_than(json, kMaxJsonDepth)) {
    return std::unexpected("the payload of event " + std::string(event) +
                           " is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // The payload is only validated and then passed on as the exact text given.
  if (!nlohmann::json::accept(json)) {
    return std::unexpected("the payload of event " + std::string(event) + " is not JSON");
  }
  std::vector<std::shared_ptr<std::function<void(const std::string&)>>> natives;
  std::map<std::string, std::vector<std::uint64_t>> pages;  // web view -> handler ids
  {
    std::lock_guard lock(listeners_mutex_);
    // A targeted emit reaches only that web view's pages; native listeners hear untargeted emits
    // only.
    if (!target) {
      for (auto& [id, listener] : native_listeners_) {
        if (listener.event == event) natives.push_back(listener.handler);
      }
    }
    for (const PageListener& l : page_listeners_) {
      if (l.event == event && (!target || l.webview == *target)) {
        // Grouped by web view: two listeners of "main" with ids 3 and 7 give one delivery with
        // "[3,7]".
        pages[l.webview].push_back(l.handler);
      }
    }
  }
  const std::string payload(json);
  // Called on the calling thread after the lock is dropped; the shared_ptr copies keep handlers
  // alive if unlisten runs meanwhile.
  for (auto& handler : natives) (*handler)(payload);
  if (pages.empty()) return {};

  const std::string name(event);
  auto weak = weak_from_this();
  auto r = post_to_ui([weak, pages = std::move(pages), name, payload] {
    auto core = weak.lock();
    if (!core) return;
    for (const auto& [webview, ids] : pages) {
      auto rec = core->record(webview);
      if (!rec || !rec->backend) continue;
      // A navigation may have come between the emission and now.
      std::vector<std::uint64_t> still;
      {
        std::lock_guard lock(core->listeners_mutex_);
        for (const PageListener& l : core->page_listeners_) {
          // Only ids still registered for this web view are delivered.
          if (l.webview == webview && std::find(ids.begin(), ids.end(), l.handler) != ids.end()) {
            still.push_back(l.handler);
          }
        }
      }
      if (still.empty()) continue;
      rec->backend->deliver_event(name, nlohmann::json(still).dump(), payload);
    }
  });
  // This fails only once the loop has ended, and native listeners have already been called by
  // then.
  if (!r) return std::unexpected(r.error());
  return {};
}

ListenerId Core::listen(std::string event, std::function<void(const std::string&)> handler) {
  std::lock_guard lock(listeners_mutex_);
  ListenerId id = next_native_++;
  native_listeners_.emplace(
      id, NativeListener{
              std::move(event),
              std::make_shared<std::function<void(const std::string&)>>(std::move(handler))});
  return id;
}

void Core::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  // An unknown or already removed id changes nothing.
  native_listeners_.erase(id);
}

// --- calls -----------------------------------------------------------------------

void Core::handle_ipc(backend::IpcRequest request,
                      std::function<void(backend::IpcResponse)> respond) {
  // Labels: one web view per window, both with the same label.
  const std::string& webview = request.webview_label;
  const std::string& window = request.webview_label;

  // Who calls, as the engine reports the calling document. Exactly the local
  // origin is local; a missing or opaque origin is refused; anything else is
  // a remote page matched against the table.
  if (!request.origin || *request.origin == "null" || request.origin->empty()) {
    // A missing, empty or "null" origin is refused before the permission table is consulted.
    return refuse(respond, "request without an origin");
  }
  std::optional<CallOrigin> origin;
  // The local origin is compared as exact text; any other origin must parse as a URL with a host.
  if (*request.origin == backend::kLocalOrigin) {
    origin = CallOrigin::local();
  } else if (auto parsed = parse_url(*request.origin); parsed && !parsed->host.empty()) {
    origin = CallOrigin::remote(std::move(*parsed));
  }
  if (!origin) return refuse(respond, "request with an invalid origin");
  auto rec = record(webview);
  // The web view must still be in the window table, so a call racing its close is refused.
  if (!rec) return refuse(respond, "request from an unknown web view");
  // A frame inside the page is served only when it has the page's own origin
  // (it could use the page's API anyway); any other is refused as the table
  // refuses.
  if (!request.main_frame && !has_shown_origin(*rec, *origin)) {
    return refuse(respond, refusal_text(request.command));
  }
  if (!context_.permissions.resolve(request.command, window, webview, *origin)) {
    return refuse(respond, refusal_text(request.command));
  }

  // Admitted. Arguments: a JSON object (none or null: none). Arguments that
  // are no object are refused only when a command takes one of them, so a
  // command without arguments answers whatever came; the depth limit holds
  // for every call, since the parser would recurse that deep.
  if (zv::json::nests_deeper_than(request.args, kMaxJsonDepth)) {
    return refuse(respond, "invalid args for command " + request.command + ": nested deeper than " +
                               std::to_string(kMaxJsonDepth) + " levels");
  }
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> args_unusable;
  if (!request.args.empty()) {
    // Parsing without exceptions marks bad text as discarded; the reason is reported only when a
    // command takes an argument.
    auto parsed = nlohmann::json::parse(request.args, nullptr, false);
    if (parsed.is_discarded()) {
      args_unusable = "not JSON";
    } else if (parsed.is_object()) {
      args = std::move(parsed);
    } else if (!parsed.is_null()) {
      args_unusable = "the arguments must be a JSON object";
    }
  }

  auto data = std::make_shared<RequestData>();
  data->name = request.command;
  data->args = std::move(args);
  data->args_unusable = std::move(args_unusable);
  data->window_label = window;
  data->webview_label = webview;
  data->origin = std::move(*origin);
  // The request holds the core strongly and the channel only weakly, so a reply after the core is
  // gone is dropped.
  data->core = self();
  data->channel =
      std::make_shared<ReplyChannel>(weak_from_this(), request.command, std::move(respond));

  // Names starting "event:" are the shell's own event API and never reach the program's handler.
  if (request.command.starts_with("event:")) {
    run_event_command(data);
    return;
  }
  auto channel = data->channel;
  // A handler that returns true without ever replying leaves the channel's destructor to answer
  // the page.
  bool handled = parts_.command_handler && parts_.command_handler(CommandRequest(data));
  if (!handled && !channel->replied()) {
    channel->send({Kind::error, "command " + request.command + " not found", {}});
  }
}

void Core::run_event_command(const std::shared_ptr<RequestData>& request) {
  CommandRequest call(request);
  const std::string& name = request->name;
  const auto text_arg = [&](std::string_view key) { return call.arg_string(key); };
  const auto payload = [&]() {
    // A missing payload is sent as JSON null; any other value is dumped back to text.
    auto it = request->args.find("payload");
    return it == request->args.end() ? std::string("null") : it->dump();
  };
  const auto handler_arg = [&]() -> std::expected<std::uint64_t, std::string> {
    auto it = request->args.find("handler");
    // Only an unsigned JSON integer is accepted as an id, so a negative number, a float or a
    // string is refused.
    if (it == request->args.end() || !it->is_number_unsigned()) {
      return std::unexpected(invalid_args_text("handler", name, "expected a non-negative integer"));
    }
    return it->get<std::uint64_t>();
  };

  auto event = text_arg("event");
  if (!event) return call.reply_error(event.error());
  if (!is_valid_event_name(*event)) {
    return call.reply_error(invalid_args_text("event", name, "invalid event name"));
  }

  if (name == kEventListen || name == kEventUnlisten) {
    auto handler = handler_arg();
    if (!handler) return call.reply_error(handler.error());
    if (name == kEventListen) {
      // Events go to the top frame only: the caller must have the origin of
      // the page now shown, not that of a frame inside it or of a page that
      // is already being replaced.
      auto rec = record(request->webview_label);
      if (!rec || !has_shown_origin(*rec, request->origin)) {
        return call.reply_error("only the page shown in the web view may listen for events");
      }
      std::lock_guard lock(listeners_mutex_);
      // Entries are only appended, so a listen repeated with the same id adds a second entry.
      page_listeners_.push_back(
          {request->webview_label, *event, *handler, caller_origin_text(request->origin)});
    } else {
      std::lock_guard lock(listeners_mutex_);
      // Every entry matching the web view, event and id is removed; an unknown id is no error.
      std::erase_if(page_listeners_, [&](const PageListener& l) {
        return l.webview == request->webview_label && l.event == *event && l.handler == *handler;
      });
    }
    // listen answers the handler id as a JSON number, and unlisten answers null.
    return call.reply_json(name == kEventListen ? std::to_string(*handler) : "null");
  }
  if (name == kEventEmit) {
    if (auto r = emit(std::nullopt, *event, payload()); !r) return call.reply_error(r.error());
    return call.reply_json("null");
  }
  if (name == kEventEmitTo) {
    auto target = text_arg("target");
    if (!target) return call.reply_error(target.error());
    if (auto r = emit(*target, *event, payload()); !r) return call.reply_error(r.error());
    return call.reply_json("null");
  }
  // Any other "event:" name is answered like an unknown command.
  call.reply_error("command " + name + " not found");
}

std::string caller_origin_text(const CallOrigin& origin) {
  return origin.is_local() ? std::string(backend::kLocalOrigin) : origin_text(origin.url);
}

bool has_shown_origin(WindowRecord& record, const CallOrigin& origin) {
  std::string shown;
  {
    std::lock_guard lock(record.mutex);
    shown = record.shown_origin;
  }
  // Copied under the lock and compared outside it; an empty shown origin matches no caller.
  return !shown.empty() && shown == caller_origin_text(origin);
}

std::string page_origin(std::string_view url) {
  auto parsed = parse_url(url);
  // A URL without a host gives an empty origin, which has_shown_origin never matches.
  if (!parsed || parsed->host.empty()) return "";
  return origin_text(*parsed);
}

}  // namespace zv::shell::detail
