/*
 * Reads the window-manager and client properties of other X11 windows: the active window, the
 * stacking list, WM_CLASS, the title, the process id, the size, and whether one window lies inside
 * another. Each public function reads its values while an XErrorTrap is in scope, and returns an
 * empty or zero result whenever a read fails or a property is missing. The format-32 reads all go
 * through long_property, which accepts only the requested type and format and frees the Xlib
 * buffer before returning.
 */
#include "platform/linux/x11/x11_window_props.h"

#include <climits>

#include "platform/linux/x11/x11_display.h"

namespace orvale {

namespace {

// The items of a format-32 property of `type`; empty when it is missing or of another type.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The trap is held across the XGetWindowProperty call and the XFree that follows it.
  XErrorTrap trap(display);
  // The request asks for at most 4096 items starting at offset 0, and does not delete the
  // property.
  if (XGetWindowProperty(display, window, intern_atom(display, name), 0, 4096, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (actual == type && format == 32) {
      // Xlib hands format-32 data back as an array of C long with one entry per item, so the cast
      // matches the buffer's layout on 64-bit systems too.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

}  // namespace

Window active_window(Display* display) {
  const auto items = long_property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // An unset property or one of another type gives an empty list, which maps to None.
  return items.empty() ? None : static_cast<Window>(items.front());
}

std::vector<Window> stacked_windows(Display* display) {
  const auto items = long_property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  // Each unsigned long item is converted to Window, keeping the order of the property.
  return {items.begin(), items.end()};
}

WindowClass window_class(Display* display, Window window) {
  WindowClass out;
  XErrorTrap trap(display);
  XClassHint hint{};
  // The hint is zero-initialised, so the frees below are correct whether or not the call filled
  // it.
  if (XGetClassHint(display, window, &hint)) {
    if (hint.res_name) out.instance = hint.res_name;
    if (hint.res_class) out.window_class = hint.res_class;
  }
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

std::string window_title(Display* display, Window window) {
  XErrorTrap trap(display);
  const Atom utf8 = intern_atom(display, "UTF8_STRING");
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A length of LONG_MAX / 4 in 32-bit units asks for the whole property in one read.
  if (XGetWindowProperty(display, window, intern_atom(display, "_NET_WM_NAME"), 0, LONG_MAX / 4, False, utf8,
                         &actual, &format, &count, &after, &data) == Success &&
      data) {
    std::string title;
    if (actual == utf8 && format == 8) title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    // An empty _NET_WM_NAME, or one of another type or format, falls through to WM_NAME.
    if (!title.empty()) return title;
  }
  XTextProperty property{};
  std::string title;
  if (XGetWMName(display, window, &property) && property.value) {
    char** list = nullptr;
    int items = 0;
    // Xlib returns a positive count of unconvertible characters and a negative value on error, so
    // `>= Success` still accepts a partly converted name.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &items) >= Success && list) {
      if (items > 0 && list[0]) title = list[0];
      XFreeStringList(list);
    }
    XFree(property.value);
  }
  return title;
}

bool window_within(Display* display, Window window, Window ancestor) {
  const Window root = DefaultRootWindow(display);
  XErrorTrap trap(display);
  // Bounded: a tree changing while it is walked cannot keep us here.
  for (int depth = 0; depth < 64 && window != None; ++depth) {
    if (window == ancestor) return true;
    if (window == root) return false;
    Window tree_root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &tree_root, &parent, &children, &count)) return false;
    // XQueryTree also returns the child list, which is not needed here but must be freed.
    if (children) XFree(children);
    window = parent;
  }
  return false;
}

long window_pid(Display* display, Window window) {
  const auto items = long_property(display, window, "_NET_WM_PID", XA_CARDINAL);
  return items.empty() ? 0 : static_cast<long>(items.front());
}

std::optional<WindowSize> window_size(Display* display, Window window) {
  XErrorTrap trap(display);
  XWindowAttributes attributes{};
  // The result is refused when either the call or the trap's sync() reports a failure.
  if (!XGetWindowAttributes(display, window, &attributes) || trap.sync() != 0) return std::nullopt;
  return WindowSize{attributes.width, attributes.height};
}

}  // namespace orvale
