/*
 * Finds the window the user is working in. It starts from the active window, read on a private
 * connection guarded by a mutex. A window smaller than 50 pixels on either side, such as a tool
 * tip, is passed over for the top-most large-enough window of the same process, found by walking
 * the stacking order from the top. Each candidate is described by its WM_CLASS, title, process id
 * and size. The result is none when there is no display, no active window, or no suitable window.
 */
#include "platform/linux/x11/x11_front_window.h"

#include <algorithm>

#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_window_props.h"

namespace orvale {

namespace {

constexpr int kMinimumSide = 50;

FrontWindowInfo describe(Display* display, Window window) {
  FrontWindowInfo info;
  const WindowClass names = window_class(display, window);
  info.app = names.window_class;
  // Example: instance "xterm" and class "XTerm" give "xterm.XTerm". When both halves are empty,
  // wm_class is left unset.
  if (!names.instance.empty() || !names.window_class.empty()) info.wm_class = names.instance + "." + names.window_class;
  info.title = window_title(display, window);
  info.pid = window_pid(display, window);
  if (const auto size = window_size(display, window)) {
    info.width = size->width;
    info.height = size->height;
  }
  return info;
}

// Windows too small to work in (a tool tip, a one-pixel helper) do not count; one whose size
// cannot be read does.
bool large_enough(const FrontWindowInfo& info) {
  // An unread size counts as large enough, so a window without size data is still reported.
  return !info.width || !info.height || (*info.width >= kMinimumSide && *info.height >= kMinimumSide);
}

}  // namespace

struct X11FrontWindow::Impl {
  std::mutex mutex;
  DisplayPtr display;
};

X11FrontWindow::X11FrontWindow(const std::string& display_name) : impl_(std::make_unique<Impl>()) {
  impl_->display = open_display(display_name);
}

X11FrontWindow::~X11FrontWindow() = default;

std::optional<FrontWindowInfo> X11FrontWindow::front_window() {
  std::lock_guard lock(impl_->mutex);
  Display* display = impl_->display.get();
  if (!display) return std::nullopt;
  const Window active = active_window(display);
  if (active == None) return std::nullopt;
  FrontWindowInfo info = describe(display, active);
  if (large_enough(info)) return info;
  // Without a process id no other window can be tied to the same program.
  if (info.pid == 0) return std::nullopt;
  auto stack = stacked_windows(display);
  std::reverse(stack.begin(), stack.end());  // top-most first
  for (const Window window : stack) {
    // Only windows of the same process as the active one, skipping the active one itself, qualify.
    if (window == active || window_pid(display, window) != info.pid) continue;
    FrontWindowInfo other = describe(display, window);
    if (large_enough(other)) return other;
  }
  return std::nullopt;
}

}  // namespace orvale
