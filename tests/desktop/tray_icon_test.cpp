// The tray icon's check that the tray host took it: it runs only while a host is there and has
// not taken the icon, so a settled session has no periodic wake-ups from it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "main_loop.h"
#include "platform/linux/gtk/tray_icon.h"
#include "shell_harness.h"

namespace orvale::testing {
namespace {

constexpr const char* kTrayHost = "org.kde.StatusNotifierWatcher";

GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

bool host_present() {
  GDBusConnection* bus = session_bus();
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kTrayHost),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// Ends the session's tray host (the watcher stand-in), as when a panel goes away.
bool end_session_host() {
  GDBusConnection* bus = session_bus();
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", kTrayHost), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) return false;
  return eventually([] { return !host_present(); }, 10s);
}

std::unique_ptr<TrayIcon> build_tray() {
  // An icon in a folder of its own, as the program has.
  const auto icons = session_home() / "icons";
  std::filesystem::create_directories(icons);
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(icon, 0x3366ccff);
  EXPECT_TRUE(gdk_pixbuf_save(icon, (icons / "tray-test.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(icon);
  const TrayConfig config{.id = "tray-test",
                          .icon_dir = icons.string(),
                          .icon_name = "tray-test",
                          .tooltip = "Tray test",
                          .items = {{"show", "Open"}, {"quit", "Quit"}},
                          .activate_item = "show"};
  auto tray = TrayIcon::build(config, [](const std::string&) {});
  EXPECT_TRUE(tray.ok()) << tray.message();
  return tray ? std::move(tray).value() : nullptr;
}

TEST(TrayIconCheck, StopsOnceTheHostTookTheIcon) {
  RUN_IN_SESSION();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(host_present());
  auto tray = build_tray();
  ASSERT_TRUE(tray);
  ASSERT_TRUE(spin_until([] { return !read_lines(standin_dir() / "tray.log").empty(); })) << "the host got no item";
  EXPECT_TRUE(spin_until([&] { return !tray->checking(); }, 5s)) << "the check still runs after the host took the icon";
}

// (A host appearing later starts the check again. Not tested here: the indicator library,
// turning from its fallback to a host that came late, now and then crashes under
// AddressSanitizer in its icon-theme code.)
TEST(TrayIconCheck, RestsWithoutAHost) {
  RUN_IN_SESSION();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(end_session_host());
  auto tray = build_tray();
  ASSERT_TRUE(tray);
  EXPECT_TRUE(spin_until([&] { return !tray->checking(); }, 5s)) << "the check runs with no host";
}

}  // namespace
}  // namespace orvale::testing
