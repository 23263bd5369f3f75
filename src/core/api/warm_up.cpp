/*
 * Sends one HEAD to the server's device/start path and drops the outcome.
 */
#include "core/api/warm_up.h"

namespace orvale {

void warm_up_api(const ApiEndpoint& endpoint) {
  HttpRequest request;
  request.method = HttpMethod::head;
  request.url = endpoint.base_url + "/device/start";
  (void)endpoint.client->perform(request);
}

}  // namespace orvale
