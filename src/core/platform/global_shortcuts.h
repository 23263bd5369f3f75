#pragma once
// System-wide shortcuts: accelerator texts ("CommandOrControl+Alt+V", "CapsLock", "Escape")
// registered with the desktop, and their press and release events delivered to one handler.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

// Identifies a key combination: equal combinations give equal ids, whatever the spelling of the
// text ("Ctrl+Alt+V", "CommandOrControl+Alt+V").
using HotKeyId = std::uint32_t;

enum class ShortcutState : std::uint8_t { pressed, released };

struct ShortcutEvent {
  HotKeyId id = 0;
  ShortcutState state = ShortcutState::pressed;
  bool operator==(const ShortcutEvent&) const = default;
};

using ShortcutHandler = std::function<void(const ShortcutEvent&)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // The id of the combination `accelerator` names; the parser's reason when it names none.
  virtual Result<HotKeyId> parse(std::string_view accelerator) = 0;
  // Parses and grabs the combination. The reason (unparsable text, a combination the system
  // refuses or another client holds) as the error.
  virtual Status register_shortcut(std::string_view accelerator) = 0;
  // Releases one registered combination; unknown ids are not an error. Carried out on the
  // shell's main thread: a caller on another thread waits for it.
  virtual Status unregister(HotKeyId id) = 0;
  // Releases every combination registered through this facility.
  virtual Status unregister_all() = 0;
  // The one handler of every press and release; events arrive on the shell's main thread.
  // Set once by the composition root before anything is registered.
  virtual void set_handler(ShortcutHandler handler) = 0;
};

}  // namespace orvale
