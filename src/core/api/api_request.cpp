/*
 * Turns a server call into an HTTP request on the shared client, and the HTTP outcome back into an
 * ApiResult. api_call joins the endpoint's base address and the path, adds the bearer and JSON
 * headers, waits on the client's perform, and reads the outcome with read_api_reply. api_request
 * runs the same call as a blocking-pool task.
 */
#include "core/api/api_request.h"

#include "core/util/unicode_text.h"

namespace orvale {

std::string api_base_url() { return load_app_config().api_host + "/api/dictation"; }

ApiEndpoint default_api_endpoint() { return ApiEndpoint{http_client(), api_base_url()}; }

ApiResult<Json> read_api_reply(const Result<HttpResponse>& reply) {
  // The client's description stays in the message so the user sees the cause. Status 0 makes
  // is_unreachable report offline.
  if (!reply) return ApiError{"network", "No connection to Kestrune (" + reply.message() + ").", 0};
  Json value = Json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  // A failed parse becomes null, so a success with an empty body holds null.
  if (value.is_discarded()) value = nullptr;
  // Any 3xx also counts as success, because the client follows no redirects.
  if (reply->status <= 399) return value;

  // These defaults stay when the body is not an object or lacks usable members. The status is kept
  // for is_unreachable and is_signed_out.
  ApiError error{"", "Request failed.", reply->status};
  if (value.is_object()) {
    if (auto code = value.find("code"); code != value.end() && code->is_string())
      error.code = code->get<std::string>();
    // A blank text would show the user an error without words.
    if (auto text = value.find("error"); text != value.end() && text->is_string() && !is_blank(text->get<std::string>()))
      error.message = text->get<std::string>();
  }
  return error;
}

ApiResult<Json> api_call(const ApiEndpoint& endpoint, HttpMethod method, const std::string& path,
                         const std::optional<Json>& body, const std::optional<std::string>& token) {
  HttpRequest request;
  request.method = method;
  request.url = endpoint.base_url + "/" + path;
  if (token) request.headers.push_back("Authorization: Bearer " + *token);
  if (body) {
    request.body = dump_compact(*body);
    request.headers.push_back("Content-Type: application/json");
  }
  return read_api_reply(endpoint.client->perform(request));
}

Task<ApiResult<Json>> api_request(const ApiEndpoint& endpoint, HttpMethod method, std::string path,
                                  std::optional<Json> body, std::optional<std::string> token) {
  // The identity continuation keeps the ApiResult<Json> exactly as api_call returns it.
  return spawn_api_call(ApiCall{endpoint, method, std::move(path), std::move(body), std::move(token)},
                        [](ApiResult<Json> reply) { return reply; });
}

}  // namespace orvale
