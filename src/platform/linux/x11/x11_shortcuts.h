#pragma once
// GlobalShortcuts on X11: key grabs on the root window, on a connection and thread of their own.
// A held key gives one press and one release; Caps Lock, Num Lock and Scroll Lock do not change
// which combination fires. While "CapsLock" is registered its lock is kept off, so it does not
// turn on capital letters. A shortcut's press ends the keyboard grab it starts, so that keystrokes
// sent while the user holds it reach the window in front; its release is read from XInput2 raw
// key events (where the server lacks them, the grab is kept and the release read from it).

#include <functional>
#include <memory>
#include <string>

#include "core/platform/global_shortcuts.h"

namespace orvale {

class X11Shortcuts final : public GlobalShortcuts {
 public:
  // Hands one event delivery to the thread that runs the handler (the shell's main loop).
  using PostToMain = std::function<void(std::function<void()>)>;

  // Connects to `display_name` ("" = $DISPLAY). Without a display every registration fails.
  explicit X11Shortcuts(PostToMain post_to_main, const std::string& display_name = "");
  // Releases every grab.
  ~X11Shortcuts() override;
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  Result<HotKeyId> parse(std::string_view accelerator) override;
  // Registering a combination this facility already holds succeeds and changes nothing.
  Status register_shortcut(std::string_view accelerator) override;
  Status unregister(HotKeyId id) override;
  Status unregister_all() override;
  void set_handler(ShortcutHandler handler) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale
