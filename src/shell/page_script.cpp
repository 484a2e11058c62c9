// The page script: defines window.__ZV__ before any script of the page runs.
// It keeps its own references to what it uses, so that a page replacing
// fetch, JSON or Map later does not change how calls and events travel.
#include <string>

#include "shell/backend.h"
#include "shell/core.h"
#include "shell/events.h"

namespace zv::shell::detail {
namespace {

// Placeholders between @ signs are filled in by make_page_script. If __ZV__ already exists, the
// script does nothing. Each listener, keyed by a numeric id, holds its event, its handler, an
// admitted flag and a queue for messages that arrive before the shell accepts the listen call. A
// refused listen removes the listener again, and unlisten removes it before asking the shell, so
// no later delivery reaches it. A throwing handler is rethrown from a timer, so delivery to the
// other listeners goes on. invoke rejects with a string; it resolves with a Uint8Array for
// octet-stream replies, null for an empty body, and parsed JSON otherwise.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__ZV__")) return;
  var KEY = "@KEY@", BASE = "@BASE@", KEY_HEADER = "@HEADER@";
  var fetchFn = window.fetch.bind(window), stringify = JSON.stringify, parse = JSON.parse;
  var encode = encodeURIComponent, freeze = Object.freeze, apply = Reflect.apply;
  var Bytes = Uint8Array, PromiseCtor = Promise, Listeners = Map;
  var mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  var textOf = Response.prototype.text, bufferOf = Response.prototype.arrayBuffer;
  var headerOf = Headers.prototype.get, push = Array.prototype.push;
  var listeners = new Listeners();
  var nextId = 1;

  function reason(e) {
    if (typeof e === "string") return e;
    return "the call did not reach the shell: " + (e && e.message ? e.message : String(e));
  }

  function invoke(command, args) {
    var body;
    try {
      body = args === undefined ? "{}" : stringify(args);
    } catch (e) {
      return PromiseCtor.reject(reason(e));
    }
    var headers = { "Content-Type": "application/json" };
    headers[KEY_HEADER] = KEY;
    return fetchFn(BASE + encode(String(command)), { method: "POST", headers: headers, body: body })
      .then(function (response) {
        if (!response.ok) {
          return apply(textOf, response, []).then(function (text) { throw text; });
        }
        var type = apply(headerOf, response.headers, ["Content-Type"]) || "";
        if (type.indexOf("application/octet-stream") === 0) {
          return apply(bufferOf, response, []).then(function (buffer) { return new Bytes(buffer); });
        }
        return apply(textOf, response, []).then(function (text) {
          return text === "" ? null : parse(text);
        });
      })
      .catch(function (e) { throw reason(e); });
  }

  function call(handler, message) {
    try {
      handler(message);
    } catch (e) {
      setTimeout(function () { throw e; }, 0);
    }
  }

  // The shell delivers only to listeners it admitted; until the page learns
  // of the admission, events wait in the listener's queue.
  function deliver(event, ids, payload) {
    for (var i = 0; i < ids.length; i++) {
      var listener = apply(mapGet, listeners, [ids[i]]);
      if (!listener || listener.event !== event) continue;
      var message = { event: event, id: ids[i], payload: payload };
      if (listener.admitted) call(listener.handler, message);
      else apply(push, listener.queue, [message]);
    }
  }

  function unlisten(event, id) {
    apply(mapDelete, listeners, [id]);
    return invoke("@UNLISTEN@", { event: event, handler: id }).then(function () {});
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return PromiseCtor.reject("the handler must be a function");
    var id = nextId++;
    var listener = { event: String(event), handler: handler, admitted: false, queue: [] };
    apply(mapSet, listeners, [id, listener]);
    return invoke("@LISTEN@", { event: listener.event, handler: id }).then(
      function () {
        listener.admitted = true;
        var queued = listener.queue;
        listener.queue = [];
        for (var i = 0; i < queued.length; i++) call(handler, queued[i]);
        return function () { return unlisten(listener.event, id); };
      },
      function (e) {
        apply(mapDelete, listeners, [id]);
        throw e;
      });
  }

  function emit(event, payload) {
    var args = { event: event };
    if (payload !== undefined) args.payload = payload;
    return invoke("@EMIT@", args).then(function () {});
  }

  function emitTo(target, event, payload) {
    var args = { target: target, event: event };
    if (payload !== undefined) args.payload = payload;
    return invoke("@EMIT_TO@", args).then(function () {});
  }

  Object.defineProperty(window, "__ZV__", {
    value: freeze({
      core: freeze({ invoke: invoke }),
      event: freeze({ listen: listen, emit: emit, emitTo: emitTo }),
      __deliver: deliver
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

// Replaces every occurrence, resuming the search just past the inserted text so that a replacement
// containing `from` is not scanned again; replacing "@KEY@" with "ab" in "@KEY@-@KEY@" gives
// "ab-ab" after two passes.
void replace(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Builds a fresh copy of the script for each key and base. "@EMIT@" cannot match inside
// "@EMIT_TO@", because the character after EMIT differs, so replacing it first leaves the longer
// placeholder intact.
std::string make_page_script(std::string_view key, std::string_view ipc_base) {
  std::string script(kScript);
  // The key is hex and the base an address of our own: no escaping needed.
  replace(script, "@KEY@", key);
  replace(script, "@BASE@", ipc_base);
  // The header name comes from backend::kKeyHeader and the command names from the shell's event
  // constants, so the script sends the same strings the shell side is built from.
  replace(script, "@HEADER@", backend::kKeyHeader);
  replace(script, "@LISTEN@", kEventListen);
  replace(script, "@UNLISTEN@", kEventUnlisten);
  replace(script, "@EMIT@", kEventEmit);
  replace(script, "@EMIT_TO@", kEventEmitTo);
  return script;
}

}  // namespace zv::shell::detail
