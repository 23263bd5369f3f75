/*
 * Pretend outputs live in a map from name to MuteState, and the default output is a separate name,
 * so the default can point at an output that is not in the map. One mutex and one condition
 * variable are shared by every method. check_default sets checking_ and then blocks while
 * check_held_ is set, which gives a test a fixed order: hold_check, start the check on another
 * thread, wait_until_checking, act, release_check. Each OutputMute call records its command before
 * any failure check, so failing calls are recorded too.
 */
#include "fakes/fake_output_mute.h"

namespace orvale::fakes {

FakeOutputMute::FakeOutputMute(MuteState state) { outputs_[kFakeOutput] = state; }

OutputCheck FakeOutputMute::check_default() {
  std::unique_lock lock(mutex_);
  commands_.push_back("check");
  // checking_ is set and announced before the wait, so wait_until_checking wakes while the check
  // is still held; it is cleared once the hold ends.
  checking_ = true;
  changed_.notify_all();
  // The wait releases the mutex, so other calls and release_check can run while this check is
  // held.
  changed_.wait(lock, [&] { return !check_held_; });
  checking_ = false;
  // The unreachable flag is read only after the hold, so a test can flip it during a held check
  // and have that check report nothing.
  if (unreachable_) return {};
  const auto found = outputs_.find(default_);
  if (found == outputs_.end()) return {};
  return {default_, found->second};
}

MuteState FakeOutputMute::check_muted(const std::string& output) {
  std::lock_guard lock(mutex_);
  commands_.push_back("check " + output);
  if (unreachable_) return MuteState::unknown;
  const auto found = outputs_.find(output);
  return found == outputs_.end() ? MuteState::absent : found->second;
}

Status FakeOutputMute::set_muted(const std::string& output, bool muted) {
  std::lock_guard lock(mutex_);
  commands_.push_back(muted ? "mute" : "unmute");
  if (unreachable_) return fail("The sound server did not answer in time.");
  // The unreachable failure is tested first, so its message wins over an error set by fail_set.
  if (set_error_) return fail(*set_error_);
  const auto found = outputs_.find(output);
  if (found == outputs_.end()) return fail("No such output: " + output);
  found->second = muted ? MuteState::muted : MuteState::not_muted;
  return {};
}

void FakeOutputMute::set_output(const std::string& name, MuteState state) {
  std::lock_guard lock(mutex_);
  outputs_[name] = state;
}

void FakeOutputMute::remove_output(const std::string& name) {
  std::lock_guard lock(mutex_);
  outputs_.erase(name);
}

void FakeOutputMute::set_default(const std::string& name) {
  std::lock_guard lock(mutex_);
  default_ = name;
}

void FakeOutputMute::fail_set(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  set_error_ = std::move(error);
}

void FakeOutputMute::set_unreachable(bool unreachable) {
  std::lock_guard lock(mutex_);
  unreachable_ = unreachable;
}

void FakeOutputMute::hold_check() {
  std::lock_guard lock(mutex_);
  check_held_ = true;
}

void FakeOutputMute::release_check() {
  {
    std::lock_guard lock(mutex_);
    check_held_ = false;
  }
  changed_.notify_all();
}

bool FakeOutputMute::wait_until_checking(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Without hold_check, check_default sets and clears checking_ without releasing the lock, so
  // this never sees it and returns false at the timeout.
  return changed_.wait_for(lock, timeout, [&] { return checking_; });
}

std::vector<std::string> FakeOutputMute::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

MuteState FakeOutputMute::state() const {
  std::lock_guard lock(mutex_);
  const auto found = outputs_.find(default_);
  return found == outputs_.end() ? MuteState::absent : found->second;
}

MuteState FakeOutputMute::state(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = outputs_.find(name);
  return found == outputs_.end() ? MuteState::absent : found->second;
}

}  // namespace orvale::fakes
