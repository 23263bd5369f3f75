// Feeds arbitrary text to the accelerator parser. It must never crash, and whatever it accepts
// must give the same id when written back in canonical form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_accelerator(text);
  if (!parsed) {
    if (parsed.message().empty()) std::abort();
    return 0;
  }
  std::string canonical;
  const std::pair<std::uint8_t, const char*> names[] = {
      {kModControl, "Control"}, {kModAlt, "Alt"}, {kModShift, "Shift"}, {kModSuper, "Super"}, {kModAltGr, "AltGr"}};
  for (const auto& [bit, name] : names)
    if (parsed->modifiers & bit) canonical += std::string(name) + "+";
  canonical += parsed->key;
  auto again = accelerator_id(canonical);
  if (!again || *again != hot_key_id(*parsed)) {
    std::fprintf(stderr, "canonical form %s does not give the same id\n", canonical.c_str());
    std::abort();
  }
  return 0;
}
