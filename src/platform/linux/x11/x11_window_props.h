#pragma once
// Reading the properties of other clients' windows (EWMH and ICCCM).

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_headers.h"

namespace orvale {

// The window the window manager marks active (_NET_ACTIVE_WINDOW); None when there is none.
Window active_window(Display* display);

// _NET_CLIENT_LIST_STACKING of the root window, bottom-most first; empty when unset.
std::vector<Window> stacked_windows(Display* display);

struct WindowClass {
  std::string instance;
  std::string window_class;
};
// WM_CLASS; empty parts when unset.
WindowClass window_class(Display* display, Window window);

// _NET_WM_NAME, else WM_NAME, as UTF-8; "" when neither is set.
std::string window_title(Display* display, Window window);

// Whether `window` is `ancestor` or lies inside it (a child, a grandchild...); false when the tree
// cannot be read.
bool window_within(Display* display, Window window, Window ancestor);

// _NET_WM_PID; 0 when unset.
long window_pid(Display* display, Window window);

struct WindowSize {
  int width = 0;
  int height = 0;
};
// The window's size; none when its geometry cannot be read.
std::optional<WindowSize> window_size(Display* display, Window window);

}  // namespace orvale
