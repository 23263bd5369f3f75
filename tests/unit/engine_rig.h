#pragma once
// An App over fakes, signed in, with a microphone and a speaker, whose server cannot be reached
// (a closed port on 127.0.0.1): every recording's task ends in the offline branch. Shortcut
// events go to the engine's handler.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/engine/recording_control.h"
#include "support/app_rig.h"

namespace orvale::testing {

inline std::string closed_loopback_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/dictation";
}

// A loopback port that takes connections and never answers them. A request to it waits until the
// listener closes, which resets the connections it holds: a recording's task cannot end on its own
// while a test still looks at the recording.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no silent listener on 127.0.0.1";
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/dictation"; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

inline Json status(const std::string& state, const std::string& message) {
  return Json{{"message", message}, {"state", state}};
}

// Polls `ready` until it holds; false after `timeout`.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct EngineRig : AppRig {
  EngineRig() {
    sign_in();
    audio->add_input({"mic", "Mic", 1}, {16000, 1, SampleFormat::i16});
    audio->set_default_input("mic");
    audio->set_output({"out", "Out", 0}, {16000, 1, SampleFormat::f32});
    {
      auto settings = state.settings.lock();
      *settings = settings_default();
      settings->sounds = false;
      settings->mute_while_dictating = false;
    }
    auto client = HttpClient::create(HttpClientOptions{});
    app.api = ApiEndpoint{client ? *client : nullptr, closed_loopback_url()};
    shortcuts.set_handler([this](const ShortcutEvent& event) { on_shortcut_event(app, event); });
  }
  ~EngineRig() {
    // Whatever still records ends, so that its task can finish before the runtime goes.
    stop_recording(app, std::nullopt, true);
  }

  // The server takes the session request and never answers until the rig goes, so a transform
  // (which ends at once when the server cannot be reached) records until the test stops it.
  void keep_server_silent() {
    silent_.emplace();
    app.api.base_url = silent_->url();
  }

  void settings(const std::function<void(Settings&)>& change) { change(*state.settings.lock()); }
  void press(const std::string& key) { shortcuts.fire(key, ShortcutState::pressed); }
  void release(const std::string& key) { shortcuts.fire(key, ShortcutState::released); }

  std::optional<RecordingMode> active_mode() {
    auto slot = state.recording.lock();
    if (!*slot) return std::nullopt;
    return (*slot)->mode;
  }
  std::shared_ptr<std::atomic<bool>> cancel_flag() {
    auto slot = state.recording.lock();
    return *slot ? (*slot)->cancelled : nullptr;
  }

  std::size_t count(const Json& payload) const {
    std::size_t n = 0;
    for (const auto& p : events.payloads("status"))
      if (p == payload) ++n;
    return n;
  }
  // Every started recording's task ends with `idle` here (no audio reaches an unreachable server).
  bool tasks_ended(std::size_t recordings) {
    return eventually([&] { return count(status("idle", "")) >= recordings; });
  }

 private:
  // A member, so it closes after the destructor's stop and before the runtime waits for the tasks.
  std::optional<SilentListener> silent_;
};

}  // namespace orvale::testing
