// Feeds arbitrary bytes to the settings.json reader. It must never crash, and whatever it
// accepts must come back as the same record through the file form and through the value form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/settings/settings_json.h"
#include "core/settings/settings_reader.h"
#include "fuzz_fault.h"

namespace {

using orvale::fuzzing::fault;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = parse_settings_text(text);
  if (!read) return 0;

  const std::string file = serialize_settings(*read);
  auto again = parse_settings_text(file);
  if (!again) fault("the file form of an accepted record does not read back", again.message());
  if (!(*again == *read)) fault("the file form reads back as another record", file);

  auto from_value = deserialize_settings(settings_to_value(*read));
  if (!from_value) fault("the value form of an accepted record does not read back", from_value.message());
  if (!(*from_value == *read)) fault("the value form reads back as another record", file);
  return 0;
}
