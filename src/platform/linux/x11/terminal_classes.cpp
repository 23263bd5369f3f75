/*
 * Recognizes terminal emulators by the two halves of an X window's WM_CLASS. Both questions look
 * up fixed lower-case lists. Each name is lower-cased, and a window matches when either its
 * instance or its class is listed. Each entry of the primary-selection list is also in the
 * terminal list, so a window that passes the second test also passes the first.
 */
#include "platform/linux/x11/terminal_classes.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvale {

namespace {

// The one list of terminal window classes (instance or class, lower case).
constexpr std::string_view kTerminalClasses[] = {
    "xterm",          "uxterm",           "gnome-terminal",         "gnome-terminal-server",
    "konsole",        "xfce4-terminal",   "mate-terminal",          "tilix",
    "terminator",     "kitty",            "alacritty",              "wezterm",
    "org.wezfurlong.wezterm",             "urxvt",                  "rxvt",
    "st",             "st-256color",      "qterminal",              "lxterminal",
    "terminology",    "sakura",           "guake",                  "tilda",
    "yakuake",        "roxterm",          "terminix",               "cool-retro-term",
    "eterm",          "aterm",            "kgx",                    "org.gnome.console",
    "foot",           "footclient",       "deepin-terminal",        "termite",
    "x-terminal-emulator",                "lxterm",                 "ptyxis",
    "org.gnome.ptyxis",                   "com.raggesilver.blackbox", "contour",
    "hyper",          "tabby",            "cosmic-term",            "ghostty",
    "com.mitchellh.ghostty",
};

// Of those, the ones that paste the primary selection with Shift+Insert and bind no clipboard keys.
constexpr std::string_view kPrimaryTerminalClasses[] = {"xterm", "uxterm", "lxterm", "urxvt", "rxvt", "aterm", "eterm"};

// Each char goes through unsigned char, because std::tolower is undefined for negative values
// other than EOF, such as bytes above 0x7F in a signed char.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Lookup works regardless of case only because every list entry is lower case; an entry with a
// capital letter could never match. An empty name never matches.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  if (name.empty()) return false;
  const std::string key = lower(name);
  return std::find(std::begin(list), std::end(list), key) != std::end(list);
}

}  // namespace

// Example: xterm's WM_CLASS ("xterm", "XTerm") matches on its instance, and on its class after
// lower-casing.
bool is_terminal_window_class(std::string_view instance, std::string_view window_class) {
  return listed(kTerminalClasses, instance) || listed(kTerminalClasses, window_class);
}

// Matches on either half, the same way as is_terminal_window_class.
bool is_primary_terminal_window_class(std::string_view instance, std::string_view window_class) {
  return listed(kPrimaryTerminalClasses, instance) || listed(kPrimaryTerminalClasses, window_class);
}

}  // namespace orvale
