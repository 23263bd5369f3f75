#pragma once
// The text a page posts for one `invoke`: a JSON object {"name": <text>, "args": <value>}.

#include <string>
#include <string_view>

#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr const char* kInvalidCall = "Invalid call.";

struct PageMessage {
  std::string name;
  Json args = Json::object();  // the message's `args`; {} when it has none or null
};

// Reads one message. Fails with kInvalidCall when the text is not a JSON object whose `name` is a
// string.
Result<PageMessage> decode_page_message(std::string_view text);

}  // namespace orvale
