#include "platform/linux/x11/x11_display.h"

#include <mutex>
#include <set>

namespace orvale {

namespace {

thread_local XErrorTrap* current_trap = nullptr;

struct HandlerState {
  std::mutex mutex;
  std::set<Display*> ours;
  bool known = false;
  XErrorHandler xlib_default = nullptr;
  XErrorHandler chained = nullptr;  // the handler found before ours (GDK's), unless Xlib's default
};

HandlerState& handler_state() {
  static HandlerState state;
  return state;
}

// Puts our handler in place; again after someone else (GDK) replaced it.
void install_handler() {
  auto& state = handler_state();
  std::lock_guard lock(state.mutex);
  if (!state.known) {
    // Setting null restores Xlib's default and returns what was there; the second call thus
    // returns the default itself, which ends the process and is never chained to.
    const XErrorHandler before = XSetErrorHandler(nullptr);
    state.xlib_default = XSetErrorHandler(nullptr);
    if (before != state.xlib_default && before != handle_x_error) state.chained = before;
    state.known = true;
  }
  const XErrorHandler previous = XSetErrorHandler(handle_x_error);
  if (previous != handle_x_error && previous != state.xlib_default) state.chained = previous;
}

}  // namespace

int handle_x_error(Display* display, XErrorEvent* error) {
  for (XErrorTrap* trap = current_trap; trap; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->code_ == 0) trap->code_ = error->error_code;
      return 0;
    }
  }
  auto& state = handler_state();
  XErrorHandler chained = nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (!state.ours.contains(display)) chained = state.chained;
  }
  // An error outside a trap on our connections (a window that went away between two requests)
  // has no consequence worth ending the program for.
  return chained ? chained(display, error) : 0;
}

void DisplayCloser::operator()(Display* display) const {
  if (!display) return;
  {
    auto& state = handler_state();
    std::lock_guard lock(state.mutex);
    state.ours.erase(display);
  }
  XCloseDisplay(display);
}

DisplayPtr open_display(const std::string& name) {
  install_handler();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return nullptr;
  auto& state = handler_state();
  std::lock_guard lock(state.mutex);
  state.ours.insert(display);
  return DisplayPtr(display);
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(current_trap) {
  install_handler();
  XSync(display_, False);  // errors of earlier requests are not ours to catch
  code_ = 0;
  current_trap = this;
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);
  current_trap = outer_;
}

int XErrorTrap::sync() {
  XSync(display_, False);
  return code_;
}

Atom intern_atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

}  // namespace orvale
