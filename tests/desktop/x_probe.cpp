#include "x_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace orvale::testing {

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

std::optional<Window> XProbe::search(Window window, const std::string& role) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom role_atom = XInternAtom(display_, "WM_WINDOW_ROLE", False);
  if (XGetWindowProperty(display_, window, role_atom, 0, 64, False, XA_STRING, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    const bool match = role == reinterpret_cast<const char*>(data);
    XFree(data);
    if (match) return window;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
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

bool XProbe::viewable(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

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

std::optional<int> XProbe::alpha_at(Window window, int x, int y) {
  XWindowAttributes attributes{};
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
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}

bool XProbe::accepts_focus(Window window) {
  XWMHints* hints = XGetWMHints(display_, window);
  if (!hints) return true;
  const bool input = !(hints->flags & InputHint) || hints->input;
  XFree(hints);
  return input;
}

bool XProbe::grab_key(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (!code) return false;
  static bool refused;
  refused = false;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) -> int {
    refused = true;
    return 0;
  });
  XGrabKey(display_, code, AnyModifier, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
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
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

}  // namespace orvale::testing
