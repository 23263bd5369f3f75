#pragma once
// The overlay on screens with and without a compositor. With one, the window's transparent
// pixels show what lies below, so the overlay is always there, as built. Without one they are
// opaque black: the overlay is then shown only while it has a state to show, and shaped to the
// capsule its page draws for that state, so no corner of it covers other windows. Changes of
// the screen's compositing are followed.

#include <gtk/gtk.h>

#include <vector>

namespace orvale {

struct PillSize {
  int width = 0, height = 0;
};

// The capsule the page draws while it shows a state (132 x 34, centred in the window), as rows
// of rectangles in window coordinates.
std::vector<GdkRectangle> capsule_rows(PillSize window);

// Starts following the compositing of `pill`'s screen; the overlay starts with no state to
// show. Main thread only.
void follow_compositing(GtkWidget* pill, PillSize size);

// Whether the overlay has a state to show. Main thread only.
void set_pill_state_shown(GtkWidget* pill, bool shown);

}  // namespace orvale
