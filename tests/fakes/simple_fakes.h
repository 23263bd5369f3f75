/*
 * Each fake keeps its state behind its own mutex, or in atomic counters, so a test can read it
 * while app threads call in. No real system is consulted: the front window is whatever set() last
 * gave, login entry is a flag that enable and disable flip, and notifications are only stored.
 */
#pragma once
// Small recording fakes: the front window, the shell's windows, the login entry and
// notifications.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/front_window.h"
#include "core/platform/launch_at_login.h"
#include "core/platform/notifier.h"
#include "core/platform/window_control.h"

namespace orvale::fakes {

class FakeFrontWindow final : public FrontWindow {
 public:
  std::optional<FrontWindowInfo> front_window() override {
    std::lock_guard lock(mutex_);
    // Every look is counted, including looks when no window is set.
    ++looks_;
    return window_;
  }
  void set(std::optional<FrontWindowInfo> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
  }
  int looks() const {
    std::lock_guard lock(mutex_);
    return looks_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<FrontWindowInfo> window_;
  int looks_ = 0;
};

class FakeWindowControl final : public WindowControl {
 public:
  // The counters are public atomics that tests read directly.
  void show_main_window() override { ++shown; }
  void quit() override { ++quits; }
  std::atomic<int> shown{0};
  std::atomic<int> quits{0};
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
 public:
  Status enable() override { return change(true, "enable"); }
  Status disable() override { return change(false, "disable"); }
  bool is_enabled() override {
    std::lock_guard lock(mutex_);
    return enabled_;
  }
  void fail(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  void set_enabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }
  // "enable" and "disable", one per call, in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  Status change(bool enabled, const char* call) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
    // The call is recorded before the error check, so failing calls appear too, and a failure
    // leaves enabled_ unchanged. The name is qualified because the member fail(std::string) hides
    // orvale::fail; an empty error string restores success.
    if (!error_.empty()) return orvale::fail(error_);
    enabled_ = enabled;
    return {};
  }
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::string error_;
  std::vector<std::string> calls_;
};

struct Notification {
  std::string title;
  std::string body;
  // The defaulted equality lets tests compare whole lists of shown notifications.
  bool operator==(const Notification&) const = default;
};

class RecordingNotifier final : public Notifier {
 public:
  Status notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    // Notifying always succeeds.
    shown_.push_back({title, body});
    return {};
  }
  std::vector<Notification> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> shown_;
};

}  // namespace orvale::fakes
