#pragma once
// Makes the shortcut facility hold exactly the shortcuts of one settings record.

#include "core/platform/global_shortcuts.h"
#include "core/settings/settings.h"
#include "core/util/result.h"

namespace orvale {

inline constexpr const char* kShortcutRefused = "This shortcut cannot be used: ";

// Unregisters everything, then registers `shortcut`, `transform_shortcut` and
// `paste_last_shortcut` in this order (the latter two skipped when blank or equal to
// `shortcut`). Errors: the facility's text when unregistering fails; "This shortcut cannot be
// used: " and the facility's reason at the first refused text, the ones before it staying
// registered.
Status register_shortcuts(GlobalShortcuts& shortcuts, const Settings& settings);

}  // namespace orvale
