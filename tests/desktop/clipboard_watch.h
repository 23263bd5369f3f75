#pragma once
// Counts every change of the clipboard's owner (each time a program puts something on it, also
// the same program again), so that a test knows when a number of clipboard writes is over. A
// GTK client run with the system's python3 (which has python3-gi).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dictation_road.h"
#include "shell_harness.h"

namespace orvale::testing {

inline constexpr const char* kClipboardWatchScript = R"PY(#!/usr/bin/python3
"""Prints "ready" once it listens, then "change" for every new owner of the clipboard."""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.connect("owner-change", lambda *_args: say("change"))
GLib.idle_add(lambda: say("ready"))
Gtk.main()
)PY";

class ClipboardWatch {
 public:
  ClipboardWatch() {
    const auto script = session_home() / "clipboard_watch.py";
    std::ofstream(script) << kClipboardWatchScript;
    child_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", script.string()},
                                     session_home() / "clipboard_watch.log");
  }
  // Waits until it listens.
  bool ready() const {
    return eventually([&] { return child_->output().find("ready\n") != std::string::npos; });
  }
  // Changes of owner seen so far.
  std::size_t changes() const {
    const std::string out = child_->output();
    std::size_t n = 0;
    for (std::size_t at = out.find("change\n"); at != std::string::npos; at = out.find("change\n", at + 1)) ++n;
    return n;
  }
  std::string output() const { return child_->output(); }

 private:
  std::unique_ptr<Child> child_;
};

}  // namespace orvale::testing
