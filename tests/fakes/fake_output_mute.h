#pragma once
// An OutputMute over pretend outputs: records every call ("check" for the default output,
// "check <name>" for a named one, "mute", "unmute"), fails on demand as a refusing or stopped
// sound server does, and can hold a check of the default output half-way, so tests can race a
// stop against a mute in progress.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/output_mute.h"

namespace orvale::fakes {

// The name of the output a FakeOutputMute starts with, its default output.
inline constexpr const char* kFakeOutput = "speakers";

class FakeOutputMute final : public OutputMute {
 public:
  explicit FakeOutputMute(MuteState state = MuteState::not_muted);

  OutputCheck check_default() override;
  MuteState check_muted(const std::string& output) override;
  Status set_muted(const std::string& output, bool muted) override;

  // Adds (or replaces) an output; removes one; makes one the default.
  void set_output(const std::string& name, MuteState state);
  void remove_output(const std::string& name);
  void set_default(const std::string& name);
  // set_muted fails with `error` and leaves the state alone; none: it works again.
  void fail_set(std::optional<std::string> error);
  // While true every call fails as with a stopped server: the checks say unknown, set_muted
  // fails and changes nothing. Calls are still recorded.
  void set_unreachable(bool unreachable);
  // check_default waits until release_check().
  void hold_check();
  void release_check();
  // Waits until a check_default call is held.
  bool wait_until_checking(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  std::vector<std::string> commands() const;
  // The default output's state, or the named output's (absent when there is none).
  MuteState state() const;
  MuteState state(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, MuteState> outputs_;
  std::string default_ = kFakeOutput;
  std::optional<std::string> set_error_;
  bool unreachable_ = false;
  bool check_held_ = false;
  bool checking_ = false;
  std::vector<std::string> commands_;
};

}  // namespace orvale::fakes
