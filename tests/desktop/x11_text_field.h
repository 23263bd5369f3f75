/*
 * Holds a Python GTK program as a string constant, for tests that need a real X client with a
 * focusable text field. The test writes the text to a file and runs it with python3. The program
 * then reports focus, key presses and text changes on its standard output, one line each.
 */
#pragma once
// A GTK window with one text field, for keystroke and clipboard tests, run with the system's
// python3 (which has python3-gi). Written out by the test that runs it.

namespace orvale::testing {

// Arguments missing from the command line count as empty. An empty instance leaves WM_CLASS unset,
// and an empty class takes the instance's value. The text is selected only on a focus-in event and
// only when it is not empty. Key names are lowercased, and "-" stands for no modifiers.
inline constexpr const char* kTextFieldScript = R"PY(#!/usr/bin/python3
"""A GTK window with one text field, for keystroke and clipboard tests.

Prints one line per happening, flushed at once:
  focus                     the window has the keyboard focus
  key <mods> <name>         a key press reaching the window (mods: ctrl, shift, alt joined by +)
  text <text>               the field's text after every change
Arguments: title, WM_CLASS instance, WM_CLASS class, initial text (selected when not empty).
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    title, instance, window_class, initial = (sys.argv[1:] + ["", "", "", ""])[:4]
    window = Gtk.Window(title=title)
    if instance:
        window.set_wmclass(instance, window_class or instance)
    window.set_default_size(400, 200)
    entry = Gtk.Entry()
    entry.set_text(initial)
    window.add(entry)

    def on_key(_widget, event):
        mods = []
        if event.state & Gdk.ModifierType.CONTROL_MASK:
            mods.append("ctrl")
        if event.state & Gdk.ModifierType.SHIFT_MASK:
            mods.append("shift")
        if event.state & Gdk.ModifierType.MOD1_MASK:
            mods.append("alt")
        say("key %s %s" % ("+".join(mods) or "-", Gdk.keyval_name(Gdk.keyval_to_lower(event.keyval))))
        return False

    def on_focus(*_args):
        if initial:
            entry.grab_focus()
            entry.select_region(0, -1)
        say("focus")
        return False

    window.connect("key-press-event", on_key)
    window.connect("focus-in-event", on_focus)
    entry.connect("changed", lambda e: say("text " + e.get_text()))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


main()
)PY";

}  // namespace orvale::testing
