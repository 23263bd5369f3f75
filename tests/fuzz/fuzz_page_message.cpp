// Arbitrary text as a page's `invoke` message. It must never crash; an accepted message has a
// UTF-8 name and arguments that are never null and can be written back as JSON; anything else is
// refused with the one text the page sees.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/commands/page_message.h"
#include "core/util/unicode_text.h"
#include "fuzz_fault.h"

namespace {

using orvale::fuzzing::fault;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = decode_page_message(text);
  if (!message) {
    if (message.message() != kInvalidCall) fault("refused with another text", message.message());
    return 0;
  }
  if (!is_utf8(message->name)) fault("a name that is not UTF-8", message->name);
  if (message->args.is_null()) fault("null arguments passed on", text);
  // The same message written again reads as the same call.
  const Json again{{"name", message->name}, {"args", message->args}};
  auto reread = decode_page_message(dump_compact(again));
  if (!reread || reread->name != message->name || reread->args != message->args)
    fault("the call does not read back", text);
  return 0;
}
