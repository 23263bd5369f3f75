// Arbitrary replies of the maker's server through the request helper's reply reader and every
// reader of a reply's value: the session, the device start, the sign-in poll and the reply text,
// and the account rules on the error. Nothing may crash; an error is always shown in UTF-8 words;
// what a reader accepts comes back unchanged through its JSON form; the sign-in address keeps the
// code inside its one query value.
//
// Input: two bytes of HTTP status (big-endian; 0 reads as a transport failure whose description is
// the rest), then the body.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/api/api_calls.h"
#include "core/api/api_request.h"
#include "core/api/device_start.h"
#include "core/api/session.h"
#include "core/api/sign_in.h"
#include "core/util/unicode_text.h"
#include "fuzz_fault.h"

namespace {

using orvale::fuzzing::fault;

bool is_url_value_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '%';
}

void check_value_readers(const orvale::Json& value) {
  using namespace orvale;
  if (auto session = read_session(value)) {
    const Json object{{"sessionId", session->sessionId},
                      {"apiKey", session->apiKey},
                      {"maxSeconds", session->maxSeconds},
                      {"model", session->model}};
    if (read_session(Json::parse(dump_compact(object))) != session) fault("a session does not read back", dump_compact(value));
  }
  if (auto start = read_device_start(value)) {
    const Json object{{"code", start->code}, {"poll", start->poll}};
    if (read_device_start(Json::parse(dump_compact(object))) != start) fault("a device start does not read back", start->code);
    if (!is_utf8(display_code(start->code))) fault("the display code is not UTF-8", start->code);
    const std::string site = "https://kestrune.example";
    const std::string url = sign_in_page_url(site, start->code);
    const std::string prefix = site + "/orvale/connect?code=";
    if (url.rfind(prefix, 0) != 0) fault("the sign-in address lost its form", url);
    for (char c : url.substr(prefix.size()))
      if (!is_url_value_char(c)) fault("the code escapes its query value", url);
  }
  const SignInPoll poll = read_sign_in_poll(value);
  if (poll.kind != SignInPoll::Kind::approved && !poll.token.empty()) fault("a token without approval", poll.token);
  if (!is_utf8(poll.token)) fault("a token that is not UTF-8", poll.token);
  if (!is_utf8(reply_text(value))) fault("a reply text that is not UTF-8", reply_text(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);

  Result<HttpResponse> exchange = status == 0 ? Result<HttpResponse>(fail(body)) : HttpResponse{status, body};
  const ApiResult<Json> reply = read_api_reply(exchange);
  if (reply) {
    if (status == 0 || status > 399) fault("a failure read as success", body);
    check_value_readers(reply.value());
    return 0;
  }
  const ApiError& error = reply.error();
  if (error.status != status) fault("the error lost the status", body);
  if ((status == 0) != (error.code == "network")) fault("network code without a transport failure", error.code);
  if (status != 0 && status <= 399) fault("a success read as failure", body);
  if (error.message.empty()) fault("an error without words", body);
  if (status != 0 && (!is_utf8(error.message) || !is_utf8(error.code))) fault("an error text that is not UTF-8", error.message);
  if (is_signed_out(error) && is_unreachable(error)) fault("signed out and unreachable at once", body);
  return 0;
}
