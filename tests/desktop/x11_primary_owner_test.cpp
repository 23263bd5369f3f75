// The primary selection counts as the front terminal's selection only while a window of the
// terminal owns it: text selected in another window is no selection there.

#include <gtest/gtest.h>

#include "platform/linux/x11/x11_synthetic_keys.h"
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvale {
namespace {

using testing::XSession;

TEST(X11PrimaryOwner, OnlyTheFrontWindowOrAWindowInsideItCounts) {
  XSession x(false);
  ASSERT_EQ(x.failure(), "");
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  // The terminal: a top-level window with its text widget inside; another program's window beside.
  const Window front = XCreateSimpleWindow(d, root, 0, 0, 400, 300, 0, 0, 0);
  const Window widget = XCreateSimpleWindow(d, front, 0, 0, 400, 300, 0, 0, 0);
  const Window other = XCreateSimpleWindow(d, root, 400, 0, 400, 300, 0, 0, 0);
  const Window other_widget = XCreateSimpleWindow(d, other, 0, 0, 400, 300, 0, 0, 0);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  auto make_active = [&](Window window) {
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&window), 1);
  };
  X11SyntheticKeys keys(x.display());

  struct Row {
    const char* name;
    bool has_front;
    Window owner;
    bool owns;
  };
  const std::vector<Row> rows = {
      {"the terminal's text widget", true, widget, true},
      {"the terminal's own window", true, front, true},
      {"another window's widget", true, other_widget, false},
      {"another window", true, other, false},
      {"no owner", true, None, false},
      {"no front window", false, widget, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.has_front) {
      make_active(front);
    } else {
      XDeleteProperty(d, root, active);
    }
    XSetSelectionOwner(d, XA_PRIMARY, row.owner, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(keys.front_owns_primary(), row.owns);
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace orvale
