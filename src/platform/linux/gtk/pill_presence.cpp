#include "platform/linux/gtk/pill_presence.h"

#include <cmath>

namespace orvale {

namespace {

// The page's capsule while it shows a state (pill.html, `.pill.on`): a stadium.
constexpr int kCapsuleWidth = 132, kCapsuleHeight = 34;
constexpr const char* kShownKey = "orvale-pill-shown";
constexpr const char* kSizeKey = "orvale-pill-size";

void apply(GtkWidget* pill) {
  const bool shown = g_object_get_data(G_OBJECT(pill), kShownKey) != nullptr;
  if (gdk_screen_is_composited(gtk_widget_get_screen(pill))) {
    gtk_widget_shape_combine_region(pill, nullptr);
    gtk_widget_show(pill);
    return;
  }
  const auto* size = static_cast<const PillSize*>(g_object_get_data(G_OBJECT(pill), kSizeKey));
  cairo_region_t* capsule = cairo_region_create();
  for (const GdkRectangle& row : capsule_rows(*size)) cairo_region_union_rectangle(capsule, &row);
  gtk_widget_shape_combine_region(pill, capsule);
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
