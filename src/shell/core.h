// The shell's portable core behind AppHandle: state, windows, the check and
// routing of every call, events, replies and the run time. Internal to the
// shell (and its tests); the program uses app.h.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"

namespace zv::shell::detail {

struct BuilderParts {
  SingleInstanceCallback single_instance;
  std::map<std::type_index, std::shared_ptr<void>> states;
  CommandHandler command_handler;
  SetupHook setup;
};

struct WindowRecord {
  std::string label;
  DownloadHandler on_download;
  std::unique_ptr<backend::WindowBackend> backend;  // UI thread only; null once closed
  mutable std::mutex mutex;
  std::string url;  // under `mutex`
  // The origin of the document shown, as the engine serialises it; "" for
  // none. Under `mutex`.
  std::string shown_origin;
  bool closed = false;  // under `mutex`
};

class ReplyChannel;

struct RequestData {
  std::string name;
  nlohmann::json args;                       // empty when `args_unusable`
  std::optional<std::string> args_unusable;  // why no argument can be taken
  std::string window_label;
  std::string webview_label;
  CallOrigin origin;
  std::shared_ptr<Core> core;
  std::shared_ptr<ReplyChannel> channel;
};

class Core final : public backend::Host, public std::enable_shared_from_this<Core> {
 public:
  Core(Context context, BuilderParts parts, std::unique_ptr<backend::Platform> platform);
  ~Core() override;

  // Creates the loop, then the single-instance mechanism (see Builder::build).
  std::expected<void, std::string> start();
  [[noreturn]] void run();

  void* find_state(std::type_index type) const;
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  std::expected<void, std::string> post_to_ui(std::function<void()> work);
  void exit(int code);

  std::expected<Window, std::string> create_window(WindowSettings settings);
  std::optional<Window> window(std::string_view label);
  std::expected<void, std::string> with_window_backend(
      const std::shared_ptr<WindowRecord>& record,
      std::function<void(backend::WindowBackend&)> work);

  // target: none for every page, else a web-view / window label.
  std::expected<void, std::string> emit(std::optional<std::string_view> target,
                                        std::string_view event, std::string_view json);
  ListenerId listen(std::string event, std::function<void(const std::string&)> handler);
  void unlisten(ListenerId id);

  std::expected<std::string, std::string> app_data_dir();
  std::expected<std::string, std::string> local_data_dir();

  const Context& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  std::shared_ptr<Core> self() { return shared_from_this(); }

  // backend::Host
  void handle_ipc(backend::IpcRequest request,
                  std::function<void(backend::IpcResponse)> respond) override;
  void page_committed(std::string_view webview_label, std::string url) override;
  void document_shown(std::string_view webview_label, std::string origin) override;
  void window_closed(std::string_view label) override;
  bool download(std::string_view webview_label, DownloadEvent& event) override;
  void second_start(std::uint32_t kind, std::string_view data) override;
  const AssetTable& assets() const override { return context_.assets; }

 private:
  struct PageListener {
    std::string webview;
    std::string event;
    std::uint64_t handler;
    std::string origin;  // of the page that listened
  };
  struct NativeListener {
    std::string event;
    std::shared_ptr<std::function<void(const std::string&)>> handler;
  };

  void run_event_command(const std::shared_ptr<RequestData>& request);
  void run_second_starts();
  std::shared_ptr<WindowRecord> record(std::string_view label);

  Context context_;
  BuilderParts parts_;
  std::unique_ptr<backend::Platform> platform_;
  Runtime runtime_;
  std::thread::id ui_thread_;
  std::atomic<bool> loop_ended_{false};

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> windows_;

  std::mutex listeners_mutex_;
  std::vector<PageListener> page_listeners_;
  std::map<ListenerId, NativeListener> native_listeners_;
  ListenerId next_native_ = 1;

  // Later starts wait here for the one thread that hands them to the
  // callback, oldest first, so that their file tests never hold the loop.
  std::mutex second_starts_mutex_;
  std::deque<SecondStart> second_starts_;  // under second_starts_mutex_
  bool second_starts_running_ = false;     // under second_starts_mutex_
};

// A call's one reply, delivered on the UI thread; on destruction without a
// reply, the call is rejected.
class ReplyChannel {
 public:
  ReplyChannel(std::weak_ptr<Core> core, std::string command,
               std::function<void(backend::IpcResponse)> respond)
      : core_(std::move(core)), command_(std::move(command)), respond_(std::move(respond)) {}
  ~ReplyChannel();
  // False when a reply was already sent.
  bool send(backend::IpcResponse response);
  bool replied() const { return replied_.load(); }

 private:
  std::weak_ptr<Core> core_;
  std::string command_;
  std::function<void(backend::IpcResponse)> respond_;
  std::atomic<bool> replied_{false};
};

// The page's origin (scheme://host[:port]) for a URL, or "" when it has none.
std::string page_origin(std::string_view url);

// The origin text of a caller: the local origin, or scheme://host[:port].
std::string caller_origin_text(const CallOrigin& origin);

// Whether the caller has the origin of the page the window now shows.
bool has_shown_origin(WindowRecord& record, const CallOrigin& origin);

}  // namespace zv::shell::detail
