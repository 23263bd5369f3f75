#pragma once
// Terminal emulators, told by their window class: there Control+C interrupts the running program
// and Control+V does not paste, so the copy and paste keystrokes also hold Shift; xterm and the
// rxvt family bind neither and paste the primary selection with Shift+Insert.

#include <string_view>

namespace orvale {

// Whether a window whose WM_CLASS is (`instance`, `window_class`) belongs to a terminal
// emulator. Compared without regard to case.
bool is_terminal_window_class(std::string_view instance, std::string_view window_class);

// Whether it belongs to a terminal whose default keys paste only the primary selection (xterm,
// rxvt and their kin).
bool is_primary_terminal_window_class(std::string_view instance, std::string_view window_class);

}  // namespace orvale
