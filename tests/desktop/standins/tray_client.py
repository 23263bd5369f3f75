"""Talks to a StatusNotifier item like a tray host does.
  tray_client.py NAME PATH menu            prints "id<TAB>label" for each menu item
  tray_client.py NAME PATH click LABEL     sends a click to the item with that label
  tray_client.py NAME PATH activate        the host's click on the icon (SecondaryActivate)
  tray_client.py NAME PATH props           prints Id, Title and IconName"""
import sys

from gi.repository import Gio, GLib

name, path, command = sys.argv[1:4]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def prop(iface, key):
    return bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, key)),
                         None, 0, 5000).unpack()[0]


def menu_items():
    menu = prop("org.kde.StatusNotifierItem", "Menu")
    layout = bus.call_sync(name, menu, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000).unpack()[1]
    return menu, [(child[0], child[1].get("label", "")) for child in layout[2]]


if command == "menu":
    for item_id, label in menu_items()[1]:
        print(f"{item_id}\t{label}")
elif command == "click":
    menu, items = menu_items()
    item_id = next(i for i, label in items if label == sys.argv[4])
    bus.call_sync(name, menu, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None, 0, 5000)
elif command == "activate":
    bus.call_sync(name, path, "org.kde.StatusNotifierItem", "SecondaryActivate", GLib.Variant("(ii)", (0, 0)),
                  None, 0, 5000)
elif command == "props":
    for key in ("Id", "Title", "IconName"):
        print(f"{key}\t{prop('org.kde.StatusNotifierItem', key)}")
