/*
 * Serves the embedded front-end files through a WebKit custom URI scheme. register_ui_scheme gives
 * serve a heap copy of the policy string, and the context frees that copy when it drops the
 * scheme. Each request looks up its path among the embedded files and decompresses the file. It
 * then answers with a memory stream that carries the policy, content type and no-store headers. A
 * missing file or a failed decompression ends the request with an error instead.
 */
#include "platform/linux/gtk/ui_scheme.h"

#include <libsoup/soup.h>

#include "platform/linux/gtk/embedded_ui.h"

namespace orvale {

std::string ui_address(const std::string& path) { return std::string(kUiScheme) + "://app" + path; }

namespace {

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// `data` is the policy copy owned by the context; only the URI's path picks the file, so the host
// part plays no role.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* policy = static_cast<const std::string*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = path ? find_embedded_file(path) : nullptr;
  if (!file) return fail_request(request, "No such file.");
  auto body = decompress(*file);
  if (!body) return fail_request(request, body.message().c_str());

  const gsize size = body->size();
  // Moved to the heap because the stream reads the bytes after serve returns; the no-op free
  // function stops the stream from releasing them itself.
  auto* text = new std::string(std::move(body.value()));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      text->data(), static_cast<gssize>(size), [](gpointer) {});
  // The stream borrows the text; free it with the stream.
  g_object_set_data_full(G_OBJECT(stream), "orvale-body", text,
                         [](gpointer p) { delete static_cast<std::string*>(p); });

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string type = std::string(file->mime_type) + "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Releases the references the two constructors gave this function.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_ui_scheme(WebKitWebContext* context, const std::string& policy) {
  auto* owned = new std::string(policy);
  webkit_web_context_register_uri_scheme(context, kUiScheme, serve, owned,
                                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registered as secure, so WebKit treats these pages as coming from a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kUiScheme);
}

}  // namespace orvale
