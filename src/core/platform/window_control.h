#pragma once
// What the core asks of the shell's windows. Every call may come from any thread; the shell
// carries it out on its main thread.

namespace orvale {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // Shows the main window, unminimises it and gives it the focus.
  virtual void show_main_window() = 0;
  // Ends the process in order (the output unmuted first) with status 0.
  virtual void quit() = 0;
};

}  // namespace orvale
