#pragma once
// Accelerator texts ("CommandOrControl+Alt+V", "CapsLock", "Ctrl+Shift+F5"): modifier names and
// one key name joined by "+", names compared without regard to case. The parse is portable; each
// desktop maps the canonical key name to its own key.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/global_shortcuts.h"
#include "core/util/result.h"

namespace orvale {

// Modifier bits of an accelerator. Command, Super and Meta all mean the logo key; CommandOrControl
// means Control on this platform.
enum ModifierBit : std::uint8_t {
  kModControl = 1,
  kModAlt = 2,
  kModShift = 4,
  kModSuper = 8,
  kModAltGr = 16,
};

struct Accelerator {
  std::uint8_t modifiers = 0;  // ModifierBit values
  std::string key;             // canonical name: "A", "7", "F12", "Space", "CapsLock", "Plus", ...
  bool operator==(const Accelerator&) const = default;
};

// Parses `text`. The error says why it names no key combination: empty text, an empty part, an
// unknown name, two keys, or modifiers without a key.
Result<Accelerator> parse_accelerator(std::string_view text);

// The id of a parsed combination; equal combinations give equal ids, different ones different ids.
HotKeyId hot_key_id(const Accelerator& accelerator);

// parse_accelerator followed by hot_key_id.
Result<HotKeyId> accelerator_id(std::string_view text);

}  // namespace orvale
