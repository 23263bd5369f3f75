#pragma once
// An OutputMute over a pretend output: records every call ("check", "mute", "unmute") and can
// hold a check half-way, so tests can race a stop against a mute in progress.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/output_mute.h"

namespace orvale::fakes {

class FakeOutputMute final : public OutputMute {
 public:
  explicit FakeOutputMute(MuteState state = MuteState::not_muted) : state_(state) {}

  MuteState check_muted() override;
  Status set_muted(bool muted) override;

  // set_muted fails with `error` and leaves the state alone.
  void fail_set(std::string error);
  // check_muted waits until release_check().
  void hold_check();
  void release_check();
  // Waits until a check_muted call is held.
  bool wait_until_checking(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::vector<std::string> commands() const;
  MuteState state() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  MuteState state_;
  std::optional<std::string> set_error_;
  bool check_held_ = false;
  bool checking_ = false;
  std::vector<std::string> commands_;
};

}  // namespace orvale::fakes
