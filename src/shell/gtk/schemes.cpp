// The two schemes of the shell: zv-ipc:// carries calls from the page script
// to the core and back; zenvora:// serves the compiled-in pages.
#include <brotli/decode.h>

#include <memory>

#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
  if (headers == nullptr) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A response whose body is `body`, handed to the engine without a copy.
WebKitURISchemeResponse* make_response(std::string body, int status) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return response;
}

void finish_ipc(WebKitURISchemeRequest* request, backend::IpcResponse reply) {
  WebKitURISchemeResponse* response = make_response(std::move(reply.body), reply.status);
  webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  // Setting headers replaces all of them, Content-Type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (reply.allow_origin) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                                 reply.allow_origin->c_str());
    soup_message_headers_replace(headers, "Vary", "Origin");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

struct PendingCall {
  GtkPlatform* platform;
  WebKitURISchemeRequest* request;  // referenced
  backend::IpcRequest call;
  GOutputStream* body;  // GMemoryOutputStream
};

void dispatch(PendingCall* pending) {
  std::unique_ptr<PendingCall> owned(pending);
  WebKitURISchemeRequest* request = pending->request;
  pending->platform->host().handle_ipc(std::move(pending->call),
                                       [request](backend::IpcResponse reply) {
                                         finish_ipc(request, std::move(reply));
                                         g_object_unref(request);
                                       });
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  if (error != nullptr) {
    g_error_free(error);
    g_object_unref(pending->body);
    finish_ipc(pending->request, {400, "text/plain; charset=utf-8",
                                  "the request body could not be read", std::nullopt});
    g_object_unref(pending->request);
    delete pending;
    return;
  } else {
    GMemoryOutputStream* out = G_MEMORY_OUTPUT_STREAM(pending->body);
    pending->call.body.assign(static_cast<const char*>(g_memory_output_stream_get_data(out)),
                              g_memory_output_stream_get_data_size(out));
  }
  g_object_unref(pending->body);
  dispatch(pending);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* platform = static_cast<GtkPlatform*>(data);
  auto* pending = new PendingCall{platform, request, {}, nullptr};
  g_object_ref(request);

  backend::IpcRequest& call = pending->call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view command = path != nullptr ? path : "";
  if (command.starts_with('/')) command.remove_prefix(1);
  call.command = percent_decode(command);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  call.origin = header(headers, "Origin");
  call.key = header(headers, std::string(backend::kKeyHeader).c_str());
  call.webview_label = webview_label(webkit_uri_scheme_request_get_web_view(request));

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return dispatch(pending);
  pending->body = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      pending->body, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_body_read, pending);
  g_object_unref(body);
}

std::optional<std::string> brotli_decompress(std::string_view input) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t available_in = input.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(input.data());
  BrotliDecoderResult result;
  do {
    uint8_t buffer[16384];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* platform = static_cast<GtkPlatform*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(platform->host().assets(), path != nullptr ? path : "/");
  std::optional<std::string> page;
  if (asset) page = brotli_decompress(*asset->compressed);
  if (!page) {
    WebKitURISchemeResponse* response = make_response("not found", 404);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    return;
  }
  // Served unchanged: no security policy, no headers beyond the type.
  WebKitURISchemeResponse* response = make_response(std::move(*page), 200);
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_schemes(WebKitWebContext* context, GtkPlatform& platform) {
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &platform, nullptr);
  webkit_web_context_register_uri_scheme(context, kLocalScheme, on_local_request, &platform,
                                         nullptr);
}

}  // namespace zv::shell::gtk
