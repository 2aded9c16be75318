/*
 * Connects WebKit's custom URI schemes to the functions that build responses. Registration hands
 * each scheme a handler and a raw pointer, the configuration for the app scheme and the core for
 * the asset scheme, and both must stay alive as long as requests can arrive. Each handler turns
 * away hosts other than localhost. App requests are answered within the handler call, while asset
 * requests collect what they need from WebKit first, read the file off the main thread and are
 * finished back on it.
 */
#include <fmt/format.h>

#include <memory>

#include "common/startup_trace.h"
#include "framework/app_core.h"
#include "framework/runtime.h"
#include "framework/scheme_responses.h"

namespace lirn::framework {
namespace {

void finish(WebKitURISchemeRequest* request, SchemeResponse&& r) {
  // The body moves to a heap string that the GBytes wraps without copying. The free function
  // deletes that string once the last reference to the bytes is gone, which may be long after this
  // function returns.
  auto* body = new std::string(std::move(r.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status),
                                        soup_status_get_phrase(static_cast<guint>(r.status)));
  if (!r.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Given headers replace the response's own, so the type goes in with them.
  if (!r.content_type.empty())
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references; the response holds the stream, and the stream holds the
  // bytes, for as long as WebKit reads them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool from_localhost(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  // The host can be null, and a string_view must not be built from a null pointer.
  bool ok = host && std::string_view(host) == "localhost";
  g_uri_unref(uri);
  return ok;
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const Context*>(data);
  if (!from_localhost(request)) {
    finish(request, SchemeResponse{404, "text/plain", {}, "not found"});
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  trace_startup(fmt::format("served {}", path ? path : "/"));
  finish(request, serve_app_request(*context, path ? path : "/"));
}

std::string page_origin(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return "null";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "null";
  std::string origin = g_uri_get_scheme(parsed);
  origin += "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  // GLib reports a missing port as -1, so nothing is added then.
  if (int port = g_uri_get_port(parsed); port > 0) origin += fmt::format(":{}", port);
  g_uri_unref(parsed);
  return origin;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  if (!from_localhost(request)) {
    finish(request, SchemeResponse{404, "text/plain", {}, "not found"});
    return;
  }
  // The raw (still percent-encoded) path, so "%2e%2e" is judged after decoding.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  // Copied into a string before the GUri that owns the path is released.
  std::string path = uri ? g_uri_get_path(uri) : "/";
  if (uri) g_uri_unref(uri);
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  }
  // Everything taken from WebKit objects is read here, before the work leaves the main thread. The
  // job gets its own copies, except for the roots, which it reaches by pointer and which must
  // outlive it.
  std::string origin = page_origin(request);
  std::string scope = core->config().asset_scope;
  const AssetRoots* roots = core->asset_roots();
  // Files may be large: read them off the main thread.
  g_object_ref(request);
  runtime().spawn_blocking_to_main(
      [path, range, origin, scope, roots]() {
        // The view is made inside the job from its own captured string, so it stays valid for the
        // whole read.
        return serve_asset_request(path,
                                   range ? std::optional<std::string_view>(*range) : std::nullopt,
                                   origin, *roots, scope);
      },
      [request](SchemeResponse r) {
        // Success and failure both finish the request and then release the reference taken above;
        // without that reference the captured pointer could dangle while the file is read.
        finish(request, std::move(r));
        g_object_unref(request);
      },
      [request](std::string reason) {
        finish(request, SchemeResponse{500, "text/plain", {}, reason});
        g_object_unref(request);
      });
}

}  // namespace

void register_schemes(WebKitWebContext* web_context, AppCore& core) {
  std::string app(kAppScheme), asset(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context, app.c_str(), serve_app,
                                         const_cast<Context*>(&core.config()), nullptr);
  // The pointer given here comes back as `data`, so its type must match the cast in the handler:
  // AppCore for this scheme, const Context for the app scheme.
  webkit_web_context_register_uri_scheme(web_context, asset.c_str(), serve_asset, &core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (const auto& scheme : {app, asset}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Enabling CORS lets a page of one scheme request the other; the asset answers carry the
    // matching Access-Control-Allow-Origin header.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace lirn::framework
