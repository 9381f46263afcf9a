#include <cstring>

#include "gobject_ref.hpp"
#include "gtk_platform.hpp"
#include "webkit_calls.hpp"

namespace fw::platform::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string mime,
            std::vector<std::uint8_t> body) {
  // Taken first, since the move on the next line empties body.
  const gsize size = body.size();
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  // The bytes point into the vector's buffer, so the vector lives on the heap and is deleted with
  // the last reference to them, which the stream may hold after this function returns.
  GBytesRef bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
  static const char text[] = "Not Found";
  finish(request, 404, "Not Found", "text/plain", std::vector<std::uint8_t>(text, text + sizeof text - 1));
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const EmbeddedAssets*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto url = Url::parse(uri ? uri : "");
  // Only the one private host serves files.
  if (!assets || !url || url->host != "localhost") {
    not_found(request);
    return;
  }
  auto asset = assets->get(url->path);
  if (!asset) {
    not_found(request);
    return;
  }
  finish(request, 200, "OK", asset->mime, std::move(asset->bytes));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const EmbeddedAssets* assets) {
  // With no destroy notify the context never frees assets, which must outlive it. Null is
  // accepted: serve() then answers 404.
  webkit_web_context_register_uri_scheme(context, "ovfw", serve, const_cast<EmbeddedAssets*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure origin may call the loopback back end and use secure-context features;
  // CORS-enabled lets module scripts and fetch work across the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "ovfw");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovfw");
}

}  // namespace fw::platform::gtk
