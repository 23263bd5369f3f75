/*
 * Builds the request bodies for ending a speech session, polishing text and summarising, then runs
 * each call as a task on the blocking pool. Polish and summarize pass their parsed reply through
 * text_of, which keeps the text member. Ending a session returns the parsed reply unchanged
 * through api_request. The JSON objects emit their keys in alphabetical order.
 */
#include "core/api/api_calls.h"

#include <cmath>

namespace orvale {

namespace {

// This is the continuation given to spawn_api_call. An error passes through unchanged; a success
// becomes reply_text, so a reply without text gives "" rather than a failure.
ApiResult<std::string> text_of(ApiResult<Json> reply) {
  if (!reply) return reply.error();
  return reply_text(reply.value());
}

}  // namespace

// Rounding up counts any part of a second: 12.2 seconds gives 13.0, and 0 stays 0.0.
Json session_end_body(const std::string& session_id, double seconds) {
  // A double always prints with a fraction ("13.0", "0.0"), as the server expects.
  return Json{{"seconds", std::ceil(seconds)}, {"sessionId", session_id}};
}

Json polish_body(const PolishRequest& request) {
  return Json{{"app", request.app},     {"dictionary", request.dictionary},
              {"level", request.level}, {"style", request.style},
              {"text", request.text},   {"translate", request.translate}};
}

// A reply that is not an object gives "", such as null from an empty body, an array or a string.
// So does a text member that is not a string.
std::string reply_text(const Json& reply) {
  if (!reply.is_object()) return "";
  auto text = reply.find("text");
  return text != reply.end() && text->is_string() ? text->get<std::string>() : "";
}

Task<ApiResult<Json>> api_session_end(const ApiEndpoint& endpoint, std::string token,
                                      std::string session_id, double seconds) {
  return api_request(endpoint, HttpMethod::post, "app/session/end",
                     session_end_body(session_id, seconds), std::move(token));
}

Task<ApiResult<std::string>> api_polish(const ApiEndpoint& endpoint, std::string token,
                                        PolishRequest request) {
  // polish_body runs before the task is spawned, so the task owns a finished JSON body rather than
  // the request.
  return spawn_api_call(
      ApiCall{endpoint, HttpMethod::post, "app/polish", polish_body(request), std::move(token)}, &text_of);
}

Task<ApiResult<std::string>> api_summarize(const ApiEndpoint& endpoint, std::string token,
                                           std::string transcript, std::string language) {
  Json body{{"language", std::move(language)}, {"transcript", std::move(transcript)}};
  return spawn_api_call(ApiCall{endpoint, HttpMethod::post, "app/summarize", std::move(body), std::move(token)},
                        &text_of);
}

}  // namespace orvale
