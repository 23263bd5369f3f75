#pragma once
// The calls of the dictation engine: closing a speech session, rewriting or translating text and
// summarising a meeting. Each passes every ApiError through unchanged.

#include <optional>
#include <string>
#include <vector>

#include "core/api/api_request.h"

namespace orvale {

struct PolishRequest {
  std::string text;
  std::string style;
  std::string app;                      // name of the target application
  std::vector<std::string> dictionary;  // the user's terms, in order
  std::string level;
  std::string translate;  // target language, or "" for a plain rewrite
};

// {seconds: the seconds rounded up, as a float ("13.0"), sessionId}.
Json session_end_body(const std::string& session_id, double seconds);

// {app, dictionary, level, style, text, translate}: all six members, always.
Json polish_body(const PolishRequest& request);

// The reply's string member `text`, or "" when there is none.
std::string reply_text(const Json& reply);

// POST app/session/end; the reply is not read.
Task<ApiResult<Json>> api_session_end(const ApiEndpoint& endpoint, std::string token,
                                      std::string session_id, double seconds);

// POST app/polish; the rewritten text ("" when the reply has no text).
Task<ApiResult<std::string>> api_polish(const ApiEndpoint& endpoint, std::string token,
                                        PolishRequest request);

// POST app/summarize with {language, transcript}; the summary ("" when the reply has no text).
Task<ApiResult<std::string>> api_summarize(const ApiEndpoint& endpoint, std::string token,
                                           std::string transcript, std::string language);

}  // namespace orvale
