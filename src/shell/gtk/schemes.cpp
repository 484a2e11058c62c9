// The shell's local page scheme: zenvora:// serves the compiled-in pages.
#include <brotli/decode.h>

#include <memory>

#include "shell/gtk/gtk_backend.h"

namespace zv::shell::gtk {
namespace {

// A response whose body is `body`, handed to the engine without a copy.
WebKitURISchemeResponse* make_response(std::string body, int status) {
  // GBytes points straight into the moved string's buffer; the free callback deletes the string
  // when the last reference to the bytes is gone.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // Only this function's references are released here.
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return response;
}

// Decodes in 16 KiB passes while the decoder asks for more room: a 40 KiB page takes three passes
// (16, 16, 8). A truncated or corrupt input ends with another result and yields nullopt.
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
  // A request with no path is looked up as "/".
  auto asset = find_asset(platform->host().assets(), path != nullptr ? path : "/");
  std::optional<std::string> page;
  // An unknown path and an asset that fails to decode both get the same 404 plain-text reply.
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
  // The content type comes from the asset table, not from the path.
  webkit_uri_scheme_response_set_content_type(response, std::string(asset->mime_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

// The platform is passed without a destroy callback, so it must outlive the web context.
void register_schemes(WebKitWebContext* context, GtkPlatform& platform) {
  webkit_web_context_register_uri_scheme(context, std::string(backend::kLocalScheme).c_str(),
                                         on_local_request, &platform, nullptr);
}

}  // namespace zv::shell::gtk
