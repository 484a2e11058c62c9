// Our extension in the engine's web processes: defines `__ZV__` in the main
// frame of pages whose origin the permission table admits, and nowhere else,
// and carries its calls and events over the private channel (channel.h).
// The UI process judges every call again; this side only reports what the
// engine knows of the calling frame and of each new main document. In the
// documents of admitted origins, document.domain cannot be set.
//
// Built a second time for the tests with ZV_WEB_EXTENSION_EVERY_FRAME, which
// gives the API to every frame of every page, so that the tests can show
// the UI process refusing what this side would never send.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "shell/events.h"
#include "shell/gtk/channel.h"
#include "shell/page_admission.h"

namespace zv::shell::gtk {
namespace {

// The page API. Everything it uses is taken before any script of the page
// runs, and every object it makes for itself or hands to the engine has no
// prototype, so a page that changes builtins or traps Object.prototype
// changes nothing of how calls and events travel.
constexpr std::string_view kPageApi = R"JS((function (post, global) {
  "use strict";
  var stringify = JSON.stringify, parse = JSON.parse, freeze = Object.freeze;
  var create = Object.create, define = Object.defineProperty, apply = Reflect.apply;
  var PromiseCtor = Promise, rejected = Promise.reject, then = Promise.prototype.then;
  var Table = Map, get = Map.prototype.get, set = Map.prototype.set, remove = Map.prototype.delete;
  var StringCtor = String, later = setTimeout, unit = String.prototype.charCodeAt;
  var listeners = new Table(), calls = new Table();
  var nextListener = 1, nextCall = 1;

  function reason(e) {
    if (typeof e === "string") return e;
    return "the call did not reach the shell: " + (e && e.message ? e.message : StringCtor(e));
  }

  // The name crosses to the shell as UTF-8 text that ends at its first NUL.
  // A name with a NUL or a lone surrogate would arrive as another name; it
  // matches no command, so it is refused here as the shell refuses, named
  // with each lone surrogate as U+FFFD.
  function crossable(name) {
    for (var i = 0; i < name.length; i++) {
      var c = apply(unit, name, [i]);
      if (c === 0 || (c >= 0xDC00 && c <= 0xDFFF)) return false;
      if (c >= 0xD800 && c <= 0xDBFF) {
        var next = apply(unit, name, [i + 1]);
        if (!(next >= 0xDC00 && next <= 0xDFFF)) return false;
        i++;
      }
    }
    return true;
  }

  function shown(name) {
    var out = "";
    for (var i = 0; i < name.length; i++) {
      var c = apply(unit, name, [i]);
      if (c >= 0xD800 && c <= 0xDBFF) {
        var next = apply(unit, name, [i + 1]);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out += name[i] + name[i + 1];
          i++;
          continue;
        }
      }
      out += c >= 0xD800 && c <= 0xDFFF ? "\uFFFD" : name[i];
    }
    return out;
  }

  function invoke(command, args) {
    var text;
    try {
      text = args === undefined ? "{}" : stringify(args);
    } catch (e) {
      return apply(rejected, PromiseCtor, [reason(e)]);
    }
    var name = StringCtor(command);
    if (!crossable(name)) {
      return apply(rejected, PromiseCtor, [@REFUSED_BEFORE@ + shown(name) + @REFUSED_AFTER@]);
    }
    var id = nextCall++, call = create(null);
    var promise = new PromiseCtor(function (resolve, reject) {
      call.resolve = resolve;
      call.reject = reject;
    });
    apply(set, calls, [id, call]);
    post(id, name, text === undefined ? "" : text);
    return promise;
  }

  // kind: 0 error text, 1 JSON text, 2 bytes.
  function settle(id, kind, value) {
    var call = apply(get, calls, [id]);
    if (!call) return;
    apply(remove, calls, [id]);
    if (kind === 0) return call.reject(value);
    if (kind === 2) return call.resolve(value);
    var result;
    try {
      result = value === "" ? null : parse(value);
    } catch (e) {
      return call.reject(reason(e));
    }
    call.resolve(result);
  }

  function run(handler, message) {
    try {
      handler(message);
    } catch (e) {
      later(function () { throw e; }, 0);
    }
  }

  // The shell delivers only to listeners it admitted; until the page learns
  // of the admission, events wait in the listener's queue.
  function deliver(event, idsText, payloadText) {
    var ids = parse(idsText), payload = parse(payloadText);
    for (var i = 0; i < ids.length; i++) {
      var listener = apply(get, listeners, [ids[i]]);
      if (!listener || listener.event !== event) continue;
      var message = { event: event, id: ids[i], payload: payload };
      if (listener.admitted) run(listener.handler, message);
      else apply(set, listener.queue, [listener.queued++, message]);
    }
  }

  function quiet(promise) {
    return apply(then, promise, [function () {}]);
  }

  function unlisten(event, id) {
    apply(remove, listeners, [id]);
    var args = create(null);
    args.event = event;
    args.handler = id;
    return quiet(invoke("@UNLISTEN@", args));
  }

  function listen(event, handler) {
    if (typeof handler !== "function") {
      return apply(rejected, PromiseCtor, ["the handler must be a function"]);
    }
    var id = nextListener++, listener = create(null);
    listener.event = StringCtor(event);
    listener.handler = handler;
    listener.admitted = false;
    listener.queue = new Table();
    listener.queued = 0;
    apply(set, listeners, [id, listener]);
    var args = create(null);
    args.event = listener.event;
    args.handler = id;
    return apply(then, invoke("@LISTEN@", args), [
      function () {
        listener.admitted = true;
        var queue = listener.queue, queued = listener.queued;
        listener.queue = new Table();
        listener.queued = 0;
        for (var i = 0; i < queued; i++) run(handler, apply(get, queue, [i]));
        var stop = function () { return unlisten(listener.event, id); };
        // Resolving with it, the engine looks for `then`: found here.
        var none = create(null);
        none.value = undefined;
        define(stop, "then", none);
        return stop;
      },
      function (e) {
        apply(remove, listeners, [id]);
        throw e;
      }]);
  }

  function emit(event, payload) {
    var args = create(null);
    args.event = event;
    if (payload !== undefined) args.payload = payload;
    return quiet(invoke("@EMIT@", args));
  }

  function emitTo(target, event, payload) {
    var args = create(null);
    args.target = target;
    args.event = event;
    if (payload !== undefined) args.payload = payload;
    return quiet(invoke("@EMIT_TO@", args));
  }

  var core = create(null), events = create(null), api = create(null);
  core.invoke = invoke;
  events.listen = listen;
  events.emit = emit;
  events.emitTo = emitTo;
  api.core = freeze(core);
  api.event = freeze(events);
  var property = create(null);
  property.value = freeze(api);
  property.enumerable = false;
  property.configurable = false;
  property.writable = false;
  define(global, "__ZV__", property);

  var native = create(null);
  native.settle = settle;
  native.deliver = deliver;
  return native;
}))JS";

// A JavaScript string literal of plain text.
std::string js_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Run in every document that may reach the page API, before its scripts:
// setting document.domain throws, so that no frame of another origin can
// become same-origin with the page. The accessor replaced is the one every
// document of this realm inherits, and it cannot be put back; the other
// realms that the page can reach (frames of its origin) get the same.
constexpr std::string_view kDomainLock = R"JS((function () {
  "use strict";
  var proto = Document.prototype, Exception = DOMException;
  var own = Object.getOwnPropertyDescriptor(proto, "domain");
  if (!own || !own.get) return;
  Object.defineProperty(proto, "domain", {
    get: own.get,
    set: function () {
      throw new Exception("document.domain cannot be set on this page", "SecurityError");
    },
    enumerable: own.enumerable,
    configurable: false,
  });
})())JS";

std::string page_api_script() {
  std::string script(kPageApi);
  // The shell's refusal text, around the name.
  const std::string refusal = refusal_text("\x01");
  const std::string before = js_literal(refusal.substr(0, refusal.find('\x01')));
  const std::string after = js_literal(refusal.substr(refusal.find('\x01') + 1));
  const std::pair<std::string_view, std::string_view> names[] = {
      {"@LISTEN@", kEventListen},  {"@UNLISTEN@", kEventUnlisten}, {"@EMIT@", kEventEmit},
      {"@EMIT_TO@", kEventEmitTo}, {"@REFUSED_BEFORE@", before},   {"@REFUSED_AFTER@", after}};
  for (const auto& [from, to] : names) {
    for (size_t at = script.find(from); at != std::string::npos; at = script.find(from, at)) {
      script.replace(at, from.size(), to);
    }
  }
  return script;
}

// One document's end of the channel. Lives as long as the document's
// `post` function (the engine frees it with the document); everything else
// holds it weakly.
struct Channel {
  guint64 page_id = 0;
  guint64 frame_id = 0;
  GWeakRef frame;  // WebKitFrame
  JSCWeakValue* settle = nullptr;
  JSCWeakValue* deliver = nullptr;
  bool current = true;  // false once the frame shows another document
  std::string origin;   // of the document, once read

  ~Channel() {
    g_weak_ref_clear(&frame);
    if (settle != nullptr) g_object_unref(settle);
    if (deliver != nullptr) g_object_unref(deliver);
  }
};

struct Extension {
  WebKitWebExtension* extension = nullptr;
  WebKitScriptWorld* isolated = nullptr;  // where the document's origin is read
  bool enabled = false;
  std::optional<PageAdmissionCheck> admission;
  std::string script;
  std::map<guint64, std::weak_ptr<Channel>> by_frame;  // frame id -> its current channel
  std::map<guint64, std::weak_ptr<Channel>> by_page;   // page id -> its main frame's channel
};

Extension& self() {
  static Extension* extension = new Extension;
  return *extension;
}

// The document's origin as the engine serialises it ("null" when opaque),
// read in a world of our own, where no page script can change `origin`.
std::string document_origin(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, self().isolated);
  std::string out;
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return out;
}

// Calls `function` (held weakly) with the arguments; exceptions are dropped.
void call_js(JSCWeakValue* weak, const std::function<JSCValue*(JSCValue*, JSCContext*)>& call) {
  JSCValue* function = jsc_weak_value_get_value(weak);
  if (function == nullptr) return;
  JSCContext* context = jsc_value_get_context(function);
  JSCValue* result = call(function, context);
  if (result != nullptr) g_object_unref(result);
  jsc_context_clear_exception(context);
  g_object_unref(function);
}

void settle(Channel& channel, double id, int kind, const std::string& text) {
  call_js(channel.settle, [&](JSCValue* f, JSCContext*) {
    return jsc_value_function_call(f, G_TYPE_DOUBLE, id, G_TYPE_INT, kind, G_TYPE_STRING,
                                   text.c_str(), G_TYPE_NONE);
  });
}

// The pages of a fresh array are mapped on first touch, one fault each (a
// 50 MiB array: 12,800 of them); one call maps them all at once. Where the
// kernel cannot, the read maps them as it goes.
void map_pages(char* data, size_t size) {
  constexpr size_t kWorthIt = 256 * 1024;
  if (size < kWorthIt) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (at + page - 1) & ~(page - 1);
  const uintptr_t end = (at + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Reads the descriptor up to the offset `end` (G_MAXUINT64: to its end)
// into a Uint8Array that the engine allocates, filled in place; none and the
// error text when that fails.
JSCValue* read_bytes(JSCContext* context, int fd, guint64 end, std::string& error) {
  auto fail = [&](std::string text) -> JSCValue* {
    error = std::move(text);
    return nullptr;
  };
  auto new_array = [&](size_t size) -> JSCValue* {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    if (jsc_context_get_exception(context) != nullptr || array == nullptr ||
        !jsc_value_is_typed_array(array)) {
      jsc_context_clear_exception(context);
      if (array != nullptr) g_object_unref(array);
      return nullptr;
    }
    return array;
  };
  auto data_of = [](JSCValue* array) {
    gsize length = 0;
    return static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
  };
  // Reads into `at` until `size` bytes or the end; returns the count or -1.
  auto read_into = [fd](char* at, size_t size) -> ssize_t {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::read(fd, at + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
  };

  // What may still be read: a file that has grown since the shell opened it
  // gives no more than it had then.
  guint64 left = end;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (end != G_MAXUINT64) left = at >= 0 && static_cast<guint64>(at) < end ? end - at : 0;
  struct stat st {};
  size_t expected = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at) {
    guint64 size = std::min<guint64>(static_cast<guint64>(st.st_size - at), left);
    if (size > G_MAXSIZE) return fail("out of memory");
    expected = static_cast<size_t>(size);
  }
  left -= expected;
  JSCValue* array = new_array(expected);
  if (array == nullptr) return fail("out of memory");
  if (expected > 0) map_pages(data_of(array), expected);
  ssize_t got = expected > 0 ? read_into(data_of(array), expected) : 0;
  if (got < 0) {
    g_object_unref(array);
    return fail(platform::errno_text(errno));
  }
  // Whatever the size promised, the reply is the content up to the end, or
  // up to `end`.
  std::string rest;
  if (static_cast<size_t>(got) < expected) left = 0;
  try {
    char chunk[65536];
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<guint64>(sizeof chunk, left));
      ssize_t n = read_into(chunk, want);
      if (n < 0) {
        g_object_unref(array);
        return fail(platform::errno_text(errno));
      }
      rest.append(chunk, static_cast<size_t>(n));
      left -= static_cast<guint64>(n);
      if (static_cast<size_t>(n) < want) break;
    }
  } catch (const std::bad_alloc&) {
    g_object_unref(array);
    return fail("out of memory");
  }
  if (static_cast<size_t>(got) == expected && rest.empty()) return array;
  JSCValue* whole = new_array(static_cast<size_t>(got) + rest.size());
  if (whole == nullptr) {
    g_object_unref(array);
    return fail("out of memory");
  }
  char* to = data_of(whole);
  if (got > 0) std::memcpy(to, data_of(array), static_cast<size_t>(got));
  if (!rest.empty()) std::memcpy(to + got, rest.data(), rest.size());
  g_object_unref(array);
  return whole;
}

struct PendingCall {
  std::weak_ptr<Channel> channel;
  double id;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  auto channel = pending->channel.lock();
  if (!channel || !channel->current) {
    if (error != nullptr) g_error_free(error);
    if (reply != nullptr) g_object_unref(reply);
    return;
  }
  if (reply == nullptr) {
    settle(*channel, pending->id, 0,
           std::string("the call did not reach the shell: ") +
               (error != nullptr ? error->message : "no reply"));
    if (error != nullptr) g_error_free(error);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  guint32 kind = channel::kError;
  const char* text = "the shell's reply could not be read";
  guint64 end = 0;
  if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(channel::kReplyType))) {
    g_variant_get(params, "(u&st)", &kind, &text, &end);
  }
  if (kind == channel::kJson) {
    settle(*channel, pending->id, 1, text);
  } else if (kind == channel::kBytes) {
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    std::string prefix = text;
    call_js(channel->settle, [&](JSCValue* f, JSCContext* context) -> JSCValue* {
      std::string failure = "the shell's reply carried no bytes";
      JSCValue* array = fd >= 0 ? read_bytes(context, fd, end, failure) : nullptr;
      if (array == nullptr) {
        std::string message = prefix + failure;
        return jsc_value_function_call(f, G_TYPE_DOUBLE, pending->id, G_TYPE_INT, 0, G_TYPE_STRING,
                                       message.c_str(), G_TYPE_NONE);
      }
      JSCValue* out = jsc_value_function_call(f, G_TYPE_DOUBLE, pending->id, G_TYPE_INT, 2,
                                              JSC_TYPE_VALUE, array, G_TYPE_NONE);
      g_object_unref(array);
      return out;
    });
    if (fd >= 0) ::close(fd);
  } else {
    settle(*channel, pending->id, 0, text);
  }
  g_object_unref(reply);
}

// `post(id, command, args)` of the page API.
void on_post(double id, const char* command, const char* args, gpointer data) {
  auto& channel = *static_cast<std::shared_ptr<Channel>*>(data);
  WebKitFrame* frame = WEBKIT_FRAME(g_weak_ref_get(&channel->frame));
  WebKitWebPage* page = webkit_web_extension_get_page(self().extension, channel->page_id);
  if (frame == nullptr || page == nullptr || !channel->current) {
    if (frame != nullptr) g_object_unref(frame);
    return settle(*channel, id, 0, "the call did not reach the shell: the page is gone");
  }
  // One channel serves one document, whose origin never changes.
  if (channel->origin.empty()) channel->origin = document_origin(frame);
  GVariant* params = g_variant_new(channel::kCallType, command != nullptr ? command : "",
                                   args != nullptr ? args : "", channel->origin.c_str(),
                                   webkit_frame_is_main_frame(frame));
  g_object_unref(frame);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(channel::kCall, params),
                                       nullptr, on_reply, new PendingCall{channel, id});
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  Extension& ext = self();
  guint64 frame_id = webkit_frame_get_id(frame);
  // The frame's earlier document is gone: its calls are no longer answered.
  if (auto it = ext.by_frame.find(frame_id); it != ext.by_frame.end()) {
    if (auto old = it->second.lock()) old->current = false;
    ext.by_frame.erase(it);
  }
  if (!ext.enabled) return;
  bool main = webkit_frame_is_main_frame(frame);
  const std::string origin = document_origin(frame);
  if (main) {
    // Before any call of the new document: the shell judges "the page
    // shown" by this origin, the one that the page API is given by.
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(channel::kDocument,
                                g_variant_new(channel::kDocumentType, origin.c_str())),
        nullptr, nullptr, nullptr);
  }
#ifdef ZV_WEB_EXTENSION_EVERY_FRAME
  const bool admitted = true, gets_api = true;
#else
  const bool admitted = ext.admission && ext.admission->admits(origin);
  const bool gets_api = main && admitted;
#endif
  if (!admitted) return;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* locked =
      jsc_context_evaluate(context, kDomainLock.data(), static_cast<gssize>(kDomainLock.size()));
  if (locked != nullptr) g_object_unref(locked);
  // A document that could still relax its origin gets no page API.
  const bool lock_failed = jsc_context_get_exception(context) != nullptr;
  if (lock_failed) {
    g_warning("document.domain could not be locked");
    jsc_context_clear_exception(context);
  }
  if (!gets_api || lock_failed) {
    g_object_unref(context);
    return;
  }
  auto channel = std::make_shared<Channel>();
  channel->page_id = webkit_web_page_get_id(page);
  channel->frame_id = frame_id;
  g_weak_ref_init(&channel->frame, frame);
  JSCValue* maker = jsc_context_evaluate(context, ext.script.c_str(), -1);
  JSCValue* post = jsc_value_new_function(
      context, nullptr, G_CALLBACK(on_post), new std::shared_ptr<Channel>(channel),
      [](gpointer data) { delete static_cast<std::shared_ptr<Channel>*>(data); }, G_TYPE_NONE, 3,
      G_TYPE_DOUBLE, G_TYPE_STRING, G_TYPE_STRING);
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* native = maker != nullptr && jsc_value_is_function(maker)
                         ? jsc_value_function_call(maker, JSC_TYPE_VALUE, post, JSC_TYPE_VALUE,
                                                   global, G_TYPE_NONE)
                         : nullptr;
  if (native != nullptr && jsc_value_is_object(native)) {
    JSCValue* s = jsc_value_object_get_property(native, "settle");
    JSCValue* d = jsc_value_object_get_property(native, "deliver");
    channel->settle = jsc_weak_value_new(s);
    channel->deliver = jsc_weak_value_new(d);
    // Held by `post`, which the page API holds: they live as long as the
    // document, and no longer (here they are held only weakly).
    jsc_value_object_define_property_data(post, "settle", JSC_VALUE_PROPERTY_CONFIGURABLE, s);
    jsc_value_object_define_property_data(post, "deliver", JSC_VALUE_PROPERTY_CONFIGURABLE, d);
    g_object_unref(s);
    g_object_unref(d);
    ext.by_frame[frame_id] = channel;
    if (main) ext.by_page[channel->page_id] = channel;
  } else {
    g_warning("the page API could not be defined");
    channel->current = false;
  }
  jsc_context_clear_exception(context);
  for (JSCValue* v : {maker, post, global, native}) {
    if (v != nullptr) g_object_unref(v);
  }
  g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), channel::kEvent) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::kEventType))) {
    return TRUE;
  }
  auto it = self().by_page.find(webkit_web_page_get_id(page));
  auto channel = it == self().by_page.end() ? nullptr : it->second.lock();
  if (!channel || !channel->current) return TRUE;
  const char *event = nullptr, *ids = nullptr, *payload = nullptr;
  g_variant_get(params, "(&s&s&s)", &event, &ids, &payload);
  call_js(channel->deliver, [&](JSCValue* f, JSCContext*) {
    return jsc_value_function_call(f, G_TYPE_STRING, event, G_TYPE_STRING, ids, G_TYPE_STRING,
                                   payload, G_TYPE_NONE);
  });
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace
}  // namespace zv::shell::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  using namespace zv::shell;
  auto& ext = gtk::self();
  ext.extension = extension;
  ext.isolated = webkit_script_world_new();
  ext.script = gtk::page_api_script();
  auto* variant = const_cast<GVariant*>(data);
  if (variant != nullptr &&
      g_variant_is_of_type(variant, G_VARIANT_TYPE(gtk::channel::kInitType))) {
    gboolean enabled = FALSE, local = FALSE;
    GVariantIter* patterns = nullptr;
    g_variant_get(variant, "(bbas)", &enabled, &local, &patterns);
    PageAdmission admission;
    admission.local = local;
    const char* pattern = nullptr;
    while (g_variant_iter_loop(patterns, "&s", &pattern)) admission.patterns.push_back(pattern);
    g_variant_iter_free(patterns);
    auto check = PageAdmissionCheck::compile(admission);
    if (check) {
      ext.admission = std::move(*check);
      ext.enabled = enabled;
    } else {
      g_warning("page admission: %s", check.error().c_str());
    }
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(gtk::on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(gtk::on_page_created), nullptr);
}
