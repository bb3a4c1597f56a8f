#include "shell/window/gtk_app_scheme.h"

#include <string>

#include "shell/window/page_origin.h"

namespace ostrel::shell::window {
namespace {

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& contentType,
            std::string_view body, bool noCache) {
  // The body is either embedded in the program or a literal: no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  // The response holds its own reference to the stream; the ones owned here are dropped at the
  // end.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  // NOTE: both are needed; without the header, fetch() sees no Content-Type.
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (noCache) soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& resolve = *static_cast<const AssetResolver*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const shell::assets::Asset* asset = nullptr;
  // The resolver is not asked unless the whole address is one of ours. An empty path counts as the
  // root, "/".
  if (uri != nullptr && isAppPage(uri)) asset = resolve(path != nullptr && *path != '\0' ? path : "/");
  if (asset == nullptr) {
    finish(request, 404, "Not Found", "text/plain; charset=utf-8", "404 page not found\n", false);
    return;
  }
  // Only index.html is marked no-cache, so WebKit has to revalidate it before using a stored copy.
  finish(request, 200, "OK", std::string(asset->contentType), asset->body, asset->path == "index.html");
}

}  // namespace

void registerAppScheme(WebKitWebContext* context, const AssetResolver* resolve) {
  const std::string scheme(kAppScheme);
  // WebKit keeps the bare pointer and gets no destroy function for it. The const_cast only fits
  // the gpointer parameter; serve reads it back as const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetResolver*>(resolve), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ostrel::shell::window
