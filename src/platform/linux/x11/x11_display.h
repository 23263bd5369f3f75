#pragma once
// An X connection as a resource, and a trap for the errors of a group of requests.

#include <memory>
#include <string>

#include "platform/linux/x11/x11_headers.h"

namespace orvale {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens `name`; "" means $DISPLAY. Null when there is no display to open. Every connection opened
// here has the process's X error handler installed, so a late error never ends the program.
DisplayPtr open_display(const std::string& name);

int handle_x_error(Display* display, XErrorEvent* error);

// Catches the errors of the requests made on `display` by this thread while the trap lives.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has handled every request so far; the code of the first error
  // (BadAccess, BadWindow, ...) since the trap began, or 0 when there was none.
  int sync();

 private:
  friend int handle_x_error(Display*, XErrorEvent*);
  Display* display_;
  XErrorTrap* outer_;
  int code_ = 0;
};

// The atom of `name`, created when missing.
Atom intern_atom(Display* display, const char* name);

}  // namespace orvale
