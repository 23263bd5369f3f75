#pragma once
// The desktop program: start-up in order, the windows, the tray, the window and tray handlers,
// and the event loop.

namespace orvale {

// Runs the program with its command line. Returns the process's exit status: 0 after a hand-over
// to an instance already running; 1 when the program cannot be built or its setup fails (the
// reason on the standard error stream). While the program runs it does not return: it ends
// through the tray's quit, a close of the main window, or TERM, HUP or INT, with status 0.
int run_shell(int argc, char** argv);

}  // namespace orvale
