#pragma once
// Terminal emulators, told by their window class: there Control+C interrupts the running program
// and Control+V does not paste, so the copy and paste keystrokes also hold Shift.

#include <string_view>

namespace orvale {

// Whether a window whose WM_CLASS is (`instance`, `window_class`) belongs to a terminal
// emulator. Compared without regard to case.
bool is_terminal_window_class(std::string_view instance, std::string_view window_class);

}  // namespace orvale
