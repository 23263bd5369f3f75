/*
 * Reads window state from an X display for assertions: XProbe, on its own connection, finds
 * windows by WM_WINDOW_ROLE through a depth-first walk of the window tree and reports mapping,
 * geometry, shapes, alpha, _NET_WM_STATE and input hints. It can also grab keys, send close
 * requests and claim the compositor selection. MapWatch opens a second connection that listens on
 * the root window from its construction onward and collects the windows that are mapped or framed
 * by a window manager. It has to be created before the windows it should see.
 */
#include "x_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace orvale::testing {

// A null name opens the display given by the DISPLAY variable.
XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

// Checks the window's own role first, reading up to 64 longs (256 bytes) as STRING, then its
// children in XQueryTree order, stopping at the first match.
std::optional<Window> XProbe::search(Window window, const std::string& role) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom role_atom = XInternAtom(display_, "WM_WINDOW_ROLE", False);
  if (XGetWindowProperty(display_, window, role_atom, 0, 64, False, XA_STRING, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib ends returned property data with a zero byte, so it can be compared as a C string.
    const bool match = role == reinterpret_cast<const char*>(data);
    XFree(data);
    if (match) return window;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  // A window that has vanished ends this branch of the search.
  if (!XQueryTree(display_, window, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) found = search(children[i], role);
  if (children) XFree(children);
  return found;
}

std::optional<Window> XProbe::find_role(const std::string& role) {
  XSync(display_, False);
  return search(DefaultRootWindow(display_), role);
}

bool XProbe::holds_role(Window window, const std::string& role) {
  // A window shown earlier may be gone by now (a frame of a window manager).
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) -> int { return 0; });
  const bool found = search(window, role).has_value();
  XSync(display_, False);
  XSetErrorHandler(previous);
  return found;
}

// IsViewable needs the window and every ancestor mapped; a failed query counts as not viewable.
bool XProbe::viewable(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

// Position in root coordinates; width and height stay 0 if the attribute query fails.
WindowBox XProbe::box(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

int XProbe::input_rectangles(Window window) {
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return count;
}

// Rectangles are relative to the window's origin; no rectangles give an empty vector.
std::vector<WindowBox> XProbe::bounding_rectangles(Window window) {
  int count = 0, ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(display_, window, ShapeBounding, &count, &ordering);
  std::vector<WindowBox> boxes;
  for (int i = 0; i < count; ++i)
    boxes.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
  if (rectangles) XFree(rectangles);
  return boxes;
}

std::optional<int> XProbe::alpha_at(Window window, int x, int y) {
  XWindowAttributes attributes{};
  // Only depth-32 windows carry alpha, in the pixel's top byte: pixel 0x80ff0000 gives 128.
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.depth != 32) return std::nullopt;
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<int>((pixel >> 24) & 0xff);
}

bool XProbe::has_state(Window window, const char* state) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom wanted = XInternAtom(display_, state, False);
  bool found = false;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    // Matches if any of the first 64 atoms equals the wanted state.
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}

bool XProbe::accepts_focus(Window window) {
  XWMHints* hints = XGetWMHints(display_, window);
  // A window without WM_HINTS, or whose hints lack InputHint, counts as accepting focus.
  if (!hints) return true;
  const bool input = !(hints->flags & InputHint) || hints->input;
  XFree(hints);
  return input;
}

bool XProbe::grab_key(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (!code) return false;
  // Static because the error handler is a capture-free lambda turned into a function pointer, so
  // it cannot capture a local; the flag is reset on each call.
  static bool refused;
  refused = false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) -> int {
    refused = true;
    return 0;
  });
  // AnyModifier covers every modifier combination, so a grab of this key by another client with
  // any modifiers gives BadAccess; a grab that succeeds stays in place.
  XGrabKey(display_, code, AnyModifier, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
  // Makes the server answer the grab while the flagging handler is still installed.
  XSync(display_, False);
  XSetErrorHandler(previous);
  return !refused;
}

void XProbe::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The same request a window manager sends when the user closes a window.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the message goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

bool XProbe::pretend_compositor(bool running) {
  const Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
  // The 1x1 window is created once, never mapped, and reused on later calls.
  if (!selection_owner_)
    selection_owner_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, selection, running ? selection_owner_ : None, CurrentTime);
  XSync(display_, False);
  // True when ownership now matches the request: with running false the owner is None, so (None ==
  // owner) is false, which equals running, and the result is true.
  return (XGetSelectionOwner(display_, selection) == selection_owner_) == running;
}

MapWatch::MapWatch() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  // Substructure events on the root report the mapping and reparenting of its children; XSync
  // makes the selection take effect before the constructor returns.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

MapWatch::~MapWatch() {
  if (display_) XCloseDisplay(display_);
}

std::set<Window> MapWatch::shown() {
  // A round trip first, so events from requests the server has already handled are in the queue.
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    // shown_ only grows across calls; unmapped windows are never removed.
    if (event.type == MapNotify) shown_.insert(event.xmap.window);
    // A window manager frames a window when the window asks to be mapped.
    if (event.type == ReparentNotify && event.xreparent.parent != DefaultRootWindow(display_))
      shown_.insert(event.xreparent.window);
  }
  return shown_;
}

}  // namespace orvale::testing
