#pragma once
// Looks at the windows of an X display the way a user's window manager would: finds a program's
// top-level windows by their role, reads where they are, whether they are shown, their input
// shape, and asks them to close.

#include <X11/Xlib.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvale::testing {

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
};

class XProbe {
 public:
  // Connects to $DISPLAY.
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The client window whose WM_WINDOW_ROLE is `role` ("main", "pill").
  std::optional<Window> find_role(const std::string& role);
  // Whether `window` or a window inside it has the role; false when it no longer exists.
  bool holds_role(Window window, const std::string& role);
  // Mapped and all its ancestors mapped.
  bool viewable(Window window);
  // Position on the root window and size.
  WindowBox box(Window window);
  // Rectangles of the input shape (0: clicks pass through).
  int input_rectangles(Window window);
  // Rectangles of the bounding shape: what of the window covers the windows below it (one
  // rectangle of the full size when it is not shaped).
  std::vector<WindowBox> bounding_rectangles(Window window);
  // The alpha of the window's pixel at (x, y), or nullopt when the window has no alpha channel
  // (its depth is not 32) or cannot be read.
  std::optional<int> alpha_at(Window window, int x, int y);
  // Whether _NET_WM_STATE holds `state` ("_NET_WM_STATE_ABOVE").
  bool has_state(Window window, const char* state);
  // The window's WM_HINTS input flag (whether it accepts the focus); true when unset.
  bool accepts_focus(Window window);
  // Takes the key `keysym` with any modifiers on the root window, as another program holding a
  // global shortcut does; held until this probe closes. False when the server refused.
  bool grab_key(unsigned long keysym);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void request_close(Window window);
  // Owns the compositing manager's selection (_NET_WM_CM_S0), as a compositor does when it
  // starts; false gives it up again, as when it ends.
  bool pretend_compositor(bool running);

 private:
  std::optional<Window> search(Window root, const std::string& role);
  Display* display_ = nullptr;
  Window selection_owner_ = 0;
};

// Every window that gets shown on the display from its construction on: mapped as a child of the
// root window, or taken into a window manager's frame (which happens only to a window that asked
// to be mapped). Reads the root window's structure events; no polling.
class MapWatch {
 public:
  MapWatch();
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  bool ok() const { return display_ != nullptr; }
  // The windows shown at any time since the construction.
  std::set<Window> shown();

 private:
  Display* display_ = nullptr;
  std::set<Window> shown_;
};

}  // namespace orvale::testing
