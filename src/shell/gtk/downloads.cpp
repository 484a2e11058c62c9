// Downloads: the web context reports each one; the window's handler decides
// before it starts and hears how it ended. WebKit shows no download interface
// of its own, so nothing else is needed to keep it hidden.
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/utf.h"
#include "platform/known_folders.h"
#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {
namespace {

struct Tracked {
  GtkPlatform* platform;
  std::string label;
  std::string url;
  bool failed = false;
  bool cancelled = false;
};

Tracked* tracked(WebKitDownload* download) {
  return static_cast<Tracked*>(g_object_get_data(G_OBJECT(download), "zv-download"));
}

// The XDG download folder (default ~/Downloads), else the home folder.
std::string download_folder() {
  if (auto folder = zv::platform::downloads_folder()) return *folder;
  return g_get_home_dir();
}

// The suggested name without any folder part, and a name that is not taken:
// "a.pdf", then "a (1).pdf", "a (2).pdf", ...
std::string free_destination(const char* suggested) {
  std::string name = suggested != nullptr ? suggested : "";
  if (size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string stem = name.substr(0, dot), ext = name.substr(dot);
  for (int n = 0;; ++n) {
    std::string candidate =
        folder + "/" + (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

// The file that the engine wrote; it may hand back a file: URI or a plain path.
std::string destination_file(const char* destination) {
  if (destination == nullptr) return "";
  if (g_str_has_prefix(destination, "file:")) {
    gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
    std::string out = path != nullptr ? path : "";
    g_free(path);
    return out;
  }
  return destination;
}

// Whether no fewer bytes arrived than the response announced. The engine
// reports some downloads that the server cut short as finished (an HTTP/1.0
// server that closes the connection early, for one). A response without a
// length announces nothing; one with a content coding announces the length of
// the coded bytes, which cannot be compared with the decoded ones.
bool received_announced(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return true;
  guint64 announced = webkit_uri_response_get_content_length(response);
  if (announced == 0) return true;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0) return true;
  }
  return webkit_download_get_received_data_length(download) >= announced;
}

// Tells the window's handler that the download ended without a file; the
// engine's later signals for it are ignored.
void report_failure(Tracked* t) {
  t->failed = true;
  DownloadEvent event = DownloadFinished{t->url, std::nullopt, false};
  t->platform->host().download(t->label, event);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Tracked* t = tracked(download);
  DownloadEvent event = DownloadRequested{t->url, free_destination(suggested)};
  bool allow = t->platform->host().download(t->label, event);
  if (!allow) {
    t->cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string& destination = std::get<DownloadRequested>(event).destination;
  if (!zv::is_valid_utf8(destination)) {
    // The engine writes only to paths that are UTF-8; given any other, as a
    // path or as a file: URI, it never ends the download. End it here.
    report_failure(t);
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  Tracked* t = tracked(download);
  if (t->failed || t->cancelled) return;
  report_failure(t);
}

void on_finished(WebKitDownload* download, gpointer) {
  Tracked* t = tracked(download);
  if (t->failed || t->cancelled) return;  // finished follows failed too
  std::string file = destination_file(webkit_download_get_destination(download));
  if (!received_announced(download)) {
    // Cut short: remove the part, as the engine does for the downloads that
    // it sees fail.
    if (!file.empty()) g_unlink(file.c_str());
    report_failure(t);
    return;
  }
  // A record's path is text: the file name's bytes read as UTF-8, each
  // invalid sequence replaced.
  DownloadEvent event = DownloadFinished{t->url, zv::utf8_lossy(file), true};
  t->platform->host().download(t->label, event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* t = new Tracked{static_cast<GtkPlatform*>(data), "", "", false, false};
  t->label = webview_label(webkit_download_get_web_view(download));
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    const char* uri = webkit_uri_request_get_uri(request);
    t->url = uri != nullptr ? uri : "";
  }
  g_object_set_data_full(G_OBJECT(download), "zv-download", t,
                         [](gpointer p) { delete static_cast<Tracked*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, GtkPlatform& platform) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &platform);
}

}  // namespace zv::shell::gtk
