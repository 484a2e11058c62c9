// The UI process's end of the private channel (channel.h): finds the
// extension, gives it the admitted origins, turns call messages into
// requests for the core and its replies into reply messages.
#include "shell/gtk/channel.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/errors.h"
#include "platform/process.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/page_admission.h"

namespace zv::shell::gtk {
namespace {

using Kind = backend::IpcResponse::Kind;

// Packs kind, text and end into the kReplyType tuple; end stays 0 unless a byte or file reply
// passes its length.
GVariant* reply_params(channel::ReplyKind kind, const std::string& text, guint64 end = 0) {
  return g_variant_new(channel::kReplyType, static_cast<guint32>(kind), text.c_str(), end);
}

// The bytes in a memory file, read back from its start.
std::expected<int, std::string> memory_file(const std::string& bytes) {
  // Writes every byte, retrying after EINTR and continuing after short writes; any failure closes
  // the descriptor and returns the OS error text. Empty bytes give a descriptor to an empty file.
  int fd = memfd_create("zv-reply", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(platform::last_os_error_text());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string error = platform::last_os_error_text();
      ::close(fd);
      return std::unexpected(error);
    }
    done += static_cast<size_t>(n);
  }
  // Rewinds so that the reader starts at offset 0 rather than at the end the writes left.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    std::string error = platform::last_os_error_text();
    ::close(fd);
    return std::unexpected(error);
  }
  return fd;
}

// Maps the core's response onto one reply message: JSON and error text travel inline, bytes go
// through a memory file, and a file reply passes the response's own descriptor with its body as
// the text put before a read error.
void send_reply(WebKitUserMessage* message, backend::IpcResponse response) {
  GVariant* params = nullptr;
  GUnixFDList* fds = nullptr;
  // The extension reads the descriptor up to `end`, never further.
  auto attach = [&](int fd, const std::string& prefix, guint64 end) {
    fds = g_unix_fd_list_new();
    // The list keeps a duplicate; ours goes with the response.
    if (g_unix_fd_list_append(fds, fd, nullptr) < 0) {
      g_object_unref(fds);
      fds = nullptr;
      params = reply_params(channel::kError, prefix + platform::last_os_error_text());
      return;
    }
    params = reply_params(channel::kBytes, prefix, end);
  };
  switch (response.kind) {
    case Kind::json:
      params = reply_params(channel::kJson, response.body);
      break;
    case Kind::error:
      params = reply_params(channel::kError, response.body);
      break;
    case Kind::bytes:
      // The list holds a duplicate after attach, so this copy is closed on both branches of
      // attach.
      if (auto fd = memory_file(response.body)) {
        attach(*fd, "", response.body.size());
        ::close(*fd);
      } else {
        params = reply_params(channel::kError, fd.error());
      }
      break;
    case Kind::file:
      // An unknown size becomes G_MAXUINT64, which the extension reads as "to the end of the
      // file".
      attach(static_cast<int>(response.file.native()), response.body,
             response.file.size().value_or(G_MAXUINT64));
      break;
  }
  WebKitUserMessage* reply =
      fds != nullptr ? webkit_user_message_new_with_fd_list(channel::kReply, params, fds)
                     : webkit_user_message_new(channel::kReply, params);
  webkit_user_message_send_reply(message, reply);
  // Only this function's own reference to the list is dropped here, and only after the reply has
  // been sent.
  if (fds != nullptr) g_object_unref(fds);
}

// Claims document and call messages by returning TRUE; any other name returns FALSE. A document
// message of the wrong type is still claimed, but silently dropped.
gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  auto* platform = static_cast<GtkPlatform*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), channel::kDocument) == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(channel::kDocumentType))) {
      const char* origin = nullptr;
      g_variant_get(params, "(&s)", &origin);
      platform->host().document_shown(webview_label(view), origin);
    }
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), channel::kCall) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  // A call of the wrong shape is answered at once with an error and never reaches the core.
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::kCallType))) {
    webkit_user_message_send_reply(
        message,
        webkit_user_message_new(channel::kReply, reply_params(channel::kError, "malformed call")));
    return TRUE;
  }
  const char *command = nullptr, *args = nullptr, *origin = nullptr;
  gboolean main_frame = FALSE;
  g_variant_get(params, "(&s&s&sb)", &command, &args, &origin, &main_frame);
  backend::IpcRequest request;
  request.command = command;
  request.args = args;
  // An empty origin string leaves request.origin unset.
  if (*origin != '\0') request.origin = origin;
  request.main_frame = main_frame;
  request.webview_label = webview_label(view);
  // The strings taken with &s point into params, so they are copied into the request first. This
  // extra reference keeps the message alive until the core replies, possibly later; the callback
  // releases it after sending.
  g_object_ref(message);
  platform->host().handle_ipc(std::move(request), [message](backend::IpcResponse response) {
    send_reply(message, std::move(response));
    g_object_unref(message);
  });
  return TRUE;
}

}  // namespace

// Checks the folder beside the executable first, then the installed one. For an executable in
// /opt/app/bin, those are /opt/app/bin/web-extensions, then /opt/app/lib/zenvora/web-extensions. A
// filesystem error counts as not found, and the error message lists every folder tried.
std::expected<std::string, std::string> find_extension_folder() {
  auto exe = platform::executable_path();
  if (!exe) return std::unexpected("cannot find the program's own path: " + exe.error());
  std::filesystem::path folder = std::filesystem::path(*exe).parent_path();
  std::string looked;
  for (const char* candidate : {channel::kExtensionFolder, channel::kInstalledExtensionFolder}) {
    std::filesystem::path dir = (folder / candidate).lexically_normal();
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / channel::kExtensionFile, ec)) return dir.string();
    looked += (looked.empty() ? "" : ", ") + dir.string();
  }
  return std::unexpected("the web process extension " + std::string(channel::kExtensionFile) +
                         " is in none of " + looked);
}

// The start-up tuple: the page API flag, whether local pages are admitted, and the URL pattern
// sources taken from the permission table.
GVariant* extension_data(const Context& context) {
  PageAdmission admission = page_admission(context.permissions);
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("as"));
  for (const std::string& p : admission.patterns) g_variant_builder_add(&patterns, "s", p.c_str());
  return g_variant_new(channel::kInitType, static_cast<gboolean>(context.global_script_interface),
                       static_cast<gboolean>(admission.local), &patterns);
}

void take_calls(WebKitWebView* view, GtkPlatform& platform) {
  // The platform is passed as user data, so it must outlive the view.
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), &platform);
}

void send_event(WebKitWebView* view, const std::string& event, const std::string& handler_ids,
                const std::string& payload) {
  // The event is sent without a reply callback; the page does not answer it.
  GVariant* params =
      g_variant_new(channel::kEventType, event.c_str(), handler_ids.c_str(), payload.c_str());
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(channel::kEvent, params),
                                       nullptr, nullptr, nullptr);
}

}  // namespace zv::shell::gtk
