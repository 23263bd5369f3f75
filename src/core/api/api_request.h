#pragma once
// The one helper for calls to the maker's server: a path under the base address, an optional
// compact JSON body, an optional device token; the reply's JSON value or an ApiError.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "core/api/api_error.h"
#include "core/api/http_client.h"
#include "core/util/json.h"
#include "core/util/runtime.h"

namespace orvale {

// Where server calls go: the client and the base address "https://<server host>/api/dictation".
struct ApiEndpoint {
  std::shared_ptr<HttpClient> client;
  std::string base_url;
};

// The base address from the configuration, a fresh copy on every call.
std::string api_base_url();

// The process-wide client with the configured base address.
ApiEndpoint default_api_endpoint();

// Turns the outcome of one HTTP exchange into the call's result:
// - no reply: ApiError {"network", "No connection to Kestrune (<description>).", 0};
// - status 399 or below: the body parsed as JSON (null when it is empty or not JSON);
// - status 400 or above: ApiError {the body's string `code` or "", its string `error` unless
//   that is empty or only white space, else "Request failed.", the status}.
ApiResult<Json> read_api_reply(const Result<HttpResponse>& reply);

// Sends `method` to "<base>/<path>" and waits for the reply. With a body, sends it as compact
// JSON with sorted keys and `Content-Type: application/json`; with a token, sends
// `Authorization: Bearer <token>`. The result follows read_api_reply.
ApiResult<Json> api_call(const ApiEndpoint& endpoint, HttpMethod method, const std::string& path,
                         const std::optional<Json>& body, const std::optional<std::string>& token);

// One server call with everything it needs, owned.
struct ApiCall {
  ApiEndpoint endpoint;
  HttpMethod method = HttpMethod::get;
  std::string path;
  std::optional<Json> body;
  std::optional<std::string> token;
};

// Runs `call` on the runtime's blocking pool and hands its result to `then`. The call's own
// copies (the client handle among them) are released before the task's result is delivered, so a
// waiter that then drops the last handle never races the task's clean-up.
template <class Then>
auto spawn_api_call(ApiCall call, Then then) -> Task<std::invoke_result_t<Then, ApiResult<Json>>> {
  return shared_runtime().spawn_blocking([call = std::move(call), then = std::move(then)]() mutable {
    const ApiCall owned = std::move(call);
    return then(api_call(owned.endpoint, owned.method, owned.path, owned.body, owned.token));
  });
}

// api_call as a task on the runtime's blocking pool; several may run at once.
Task<ApiResult<Json>> api_request(const ApiEndpoint& endpoint, HttpMethod method, std::string path,
                                  std::optional<Json> body, std::optional<std::string> token);

}  // namespace orvale
