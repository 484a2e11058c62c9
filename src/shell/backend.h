// The interface between the portable core and one platform backend
// (src/shell/gtk on the host, src/shell/win on windows). A backend provides
// `make_platform()` and implements `Platform` and `WindowBackend`; it calls
// back into the core through `Host`. The core decides everything about calls
// (origin, frame, permission check, routing, replies) and events (who
// listened); a backend only moves them between the engine and the core.
//
// Threads: `Platform::post` may be called from any thread; everything else
// in this file is called on the UI thread (the thread that called `init`),
// and a backend calls `Host` on the UI thread only.
//
// A backend:
//  - gives the page API (`__ZV__`) to the main frame of pages whose origin
//    `Context::permissions` admits, and to nothing else;
//  - turns each call of that API into an `IpcRequest` (what the engine
//    reports of the calling frame, the request's web view) and answers with
//    the `IpcResponse` exactly as given;
//  - delivers events that the core sends to a web view's page;
//  - serves the assets of `Host::assets()` under `local_origin()`;
//  - reports committed navigations, the origin of each new main document,
//    closed windows and download events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "shell/context.h"
#include "shell/local_pages.h"
#include "shell/single_instance.h"
#include "shell/window.h"

namespace zv::shell::backend {

struct IpcRequest {
  std::string command;
  std::string args;  // JSON text of the arguments; empty: none
  // The calling document's origin as the engine serialises it ("null" for
  // an opaque one); none when the engine reported none.
  std::optional<std::string> origin;
  bool main_frame = true;  // whether the call came from the page's main frame
  std::string webview_label;
};

struct IpcResponse {
  enum class Kind { json, bytes, file, error };
  Kind kind = Kind::json;
  // json: JSON text; bytes: the bytes; error: the text; file: the text put
  // before the system's error text when reading the file fails.
  std::string body;
  platform::OpenedFile file;  // file: its content is the reply
};

class Host {
 public:
  virtual ~Host() = default;
  // `respond` may be called later, but always on the UI thread, exactly once.
  virtual void handle_ipc(IpcRequest request, std::function<void(IpcResponse)> respond) = 0;
  // The web view has committed a navigation: its page's listeners are gone.
  // `url` empty: the page is gone and none is shown (its web process ended).
  virtual void page_committed(std::string_view webview_label, std::string url) = 0;
  // The engine has made the web view's main document, whose origin it
  // serialises as `origin` ("null" when opaque); it now stands for the page
  // shown, until the next one.
  virtual void document_shown(std::string_view webview_label, std::string origin) = 0;
  // The window is gone (closed by the user or by the program).
  virtual void window_closed(std::string_view label) = 0;
  // Returns the handler's answer (allow when there is no handler).
  virtual bool download(std::string_view webview_label, DownloadEvent& event) = 0;
  // A later start's message (kind and bytes as sent).
  virtual void second_start(std::uint32_t kind, std::string_view data) = 0;

  virtual const AssetTable& assets() const = 0;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // Hands an event to the page now shown, for its listeners `handler_ids`
  // (a JSON array); the page drops ids it does not know.
  virtual void deliver_event(const std::string& event, const std::string& handler_ids,
                             const std::string& payload) = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  virtual void* native_handle() = 0;
  // Closes the window; `Host::window_closed` follows.
  virtual void close() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Creates the event loop on the calling thread, which becomes the UI
  // thread. `profile_dir` is where the web view keeps its data.
  virtual std::expected<void, std::string> init(Host& host, const Context& context,
                                                const std::string& profile_dir) = 0;
  // First start: takes the names and listens for later starts (delivered
  // through Host::second_start on the UI thread). Later start: hands over
  // this process's working folder and arguments and ends it with exit code 0.
  virtual std::expected<void, std::string> start_single_instance(
      const SingleInstanceNames& names) = 0;
  // Runs the loop: calls `ready` once it runs, returns the exit code.
  virtual int run(std::function<void()> ready) = 0;
  // Queues work for the UI thread, in order; false once the loop has ended.
  virtual bool post(std::function<void()> work) = 0;
  virtual void quit(int code) = 0;
  virtual std::expected<std::unique_ptr<WindowBackend>, std::string> create_window(
      const WindowSettings& settings, const std::optional<WindowIcon>& icon,
      std::string_view webview_label) = 0;
};

// Defined by the backend that the build picks.
std::unique_ptr<Platform> make_platform();

}  // namespace zv::shell::backend
