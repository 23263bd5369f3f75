#include "platform/linux/gtk/pill_presence.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <cmath>

namespace orvale {

namespace {

// The page's capsule while it shows a state (pill.html, `.pill.on`): a stadium.
constexpr int kCapsuleWidth = 132, kCapsuleHeight = 34;
constexpr const char* kShownKey = "orvale-pill-shown";
constexpr const char* kSizeKey = "orvale-pill-size";

// GDK passes a toplevel's shape to the server only when it next works out the window's regions,
// which may come after the map: the window would show unshaped, a black box, for a moment. The
// server gets it at once as well.
void set_shape(GtkWidget* pill, cairo_region_t* region) {
  gtk_widget_shape_combine_region(pill, region);
  GdkWindow* window = gtk_widget_get_window(pill);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = GDK_WINDOW_XID(window);
  if (!region) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  const int scale = gdk_window_get_scale_factor(window);
  std::vector<XRectangle> rects;
  for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    rects.push_back({static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                     static_cast<unsigned short>(r.width * scale), static_cast<unsigned short>(r.height * scale)});
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          Unsorted);
}

void apply(GtkWidget* pill) {
  const bool shown = g_object_get_data(G_OBJECT(pill), kShownKey) != nullptr;
  if (gdk_screen_is_composited(gtk_widget_get_screen(pill))) {
    set_shape(pill, nullptr);
    gtk_widget_show(pill);
    return;
  }
  const auto* size = static_cast<const PillSize*>(g_object_get_data(G_OBJECT(pill), kSizeKey));
  cairo_region_t* capsule = cairo_region_create();
  for (const GdkRectangle& row : capsule_rows(*size)) cairo_region_union_rectangle(capsule, &row);
  set_shape(pill, capsule);
  cairo_region_destroy(capsule);
  if (shown)
    gtk_widget_show(pill);
  else
    gtk_widget_hide(pill);
}

}  // namespace

std::vector<GdkRectangle> capsule_rows(PillSize window) {
  const int left = (window.width - kCapsuleWidth) / 2;
  const int top = (window.height - kCapsuleHeight) / 2;
  const double radius = kCapsuleHeight / 2.0;
  std::vector<GdkRectangle> rows;
  for (int y = 0; y < kCapsuleHeight; ++y) {
    // How far the rounded ends reach into this row, measured at the row's middle.
    const double dy = std::abs(y + 0.5 - radius);
    const int inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
    rows.push_back({left + inset, top + y, kCapsuleWidth - 2 * inset, 1});
  }
  return rows;
}

void follow_compositing(GtkWidget* pill, PillSize size) {
  g_object_set_data_full(G_OBJECT(pill), kSizeKey, new PillSize(size),
                         [](gpointer data) { delete static_cast<PillSize*>(data); });
  g_signal_connect_object(gtk_widget_get_screen(pill), "composited-changed",
                          G_CALLBACK(+[](GdkScreen*, gpointer pill) { apply(GTK_WIDGET(pill)); }), pill,
                          GConnectFlags(0));
  apply(pill);
}

void set_pill_state_shown(GtkWidget* pill, bool shown) {
  g_object_set_data(G_OBJECT(pill), kShownKey, shown ? GINT_TO_POINTER(1) : nullptr);
  apply(pill);
}

}  // namespace orvale
