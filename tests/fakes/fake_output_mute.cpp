#include "fakes/fake_output_mute.h"

namespace orvale::fakes {

MuteState FakeOutputMute::check_muted() {
  std::unique_lock lock(mutex_);
  commands_.push_back("check");
  checking_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !check_held_; });
  checking_ = false;
  return state_;
}

Status FakeOutputMute::set_muted(bool muted) {
  std::lock_guard lock(mutex_);
  commands_.push_back(muted ? "mute" : "unmute");
  if (set_error_) return fail(*set_error_);
  state_ = muted ? MuteState::muted : MuteState::not_muted;
  return {};
}

void FakeOutputMute::fail_set(std::string error) {
  std::lock_guard lock(mutex_);
  set_error_ = std::move(error);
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
  return changed_.wait_for(lock, timeout, [&] { return checking_; });
}

std::vector<std::string> FakeOutputMute::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

MuteState FakeOutputMute::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace orvale::fakes
