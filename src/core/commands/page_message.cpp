/*
 * Parses the page's posted text without exceptions; unparsable text, a non-object, or a missing or
 * non-string name all give kInvalidCall.
 */
#include "core/commands/page_message.h"

namespace orvale {

Result<PageMessage> decode_page_message(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return fail(kInvalidCall);
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return fail(kInvalidCall);
  PageMessage out;
  out.name = name->get<std::string>();
  // An args value of any other type passes through unchanged.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) out.args = std::move(*args);
  return out;
}

}  // namespace orvale
