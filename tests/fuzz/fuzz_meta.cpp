// Feeds arbitrary bytes to the reader of queued-recording records. It must never crash, and
// whatever it accepts must come back as the same record through the compact writer.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/engine/queue_meta.h"
#include "core/util/unicode_text.h"
#include "fuzz_fault.h"

namespace {

using orvale::fuzzing::fault;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = parse_meta(text);
  if (!read) return 0;
  for (std::string_view field : {std::string_view(read->id), std::string_view(read->kind), std::string_view(read->app),
                                 std::string_view(read->category)})
    if (!is_utf8(field)) fault("an accepted text is not UTF-8", field);
  // The number grammar of JSON has no infinities; a huge exponent reads as one, and such a
  // record has no JSON form to come back through.
  if (!std::isfinite(read->seconds)) return 0;

  const std::string json = meta_to_json(*read);
  auto again = parse_meta(json);
  if (!again) fault("the written form of an accepted record does not read back", again.message());
  if (!(*again == *read)) fault("the written form reads back as another record", json);
  return 0;
}
