#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/audio/capture.h"
#include "core/audio/output_muting.h"
#include "update_rig.h"

namespace orvale::testing {
namespace {

using namespace std::chrono_literals;
using fakes::Notification;

const std::string kNewProgram = program_package("0.6.0");

// Polls `condition` until it holds; false after `timeout`.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UpdateRestart : public UpdateRig {
 protected:
  // A meeting being recorded: a real capture on a fake microphone in the recording slot.
  void start_meeting() {
    rig.audio->add_input({"usb", "USB Mic", 1}, StreamConfig{16000, 1, SampleFormat::i16});
    rig.audio->set_default_input("usb");
    auto capture = start_capture(rig.audio, "", audio);
    ASSERT_TRUE(capture.ok()) << capture.message();
    *rig.state.recording.lock() = Recording{std::move(capture).value(), std::chrono::steady_clock::now(),
                                            std::make_shared<std::atomic<bool>>(false), RecordingMode::meeting};
  }

  std::shared_ptr<AudioChannel> audio = std::make_shared<AudioChannel>();
};

TEST_F(UpdateRestart, WaitsForTheRecordingAndTheRecoveryAndGivesTheSoundBackFirst) {
  start_meeting();
  rig.state.recovering = true;
  // The program muted the output for the recording.
  ASSERT_TRUE(rig.output_mute.set_muted(fakes::kFakeOutput, true).ok());
  *muted_by_us().lock() = fakes::kFakeOutput;

  // The meeting ends after the third look, the recovery after the sixth.
  rig.clock.on_sleep([this](std::size_t looks) {
    if (looks == 3) rig.state.recording.lock()->reset();
    if (looks == 6) rig.state.recovering = false;
  });
  MuteState output_at_restart = MuteState::unknown;
  bool recovery_claimed_at_restart = false;
  program->on_restart([&] {
    output_at_restart = rig.output_mute.state();
    recovery_claimed_at_restart = rig.state.recovering.load();
  });
  serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);

  check_for_updates(rig.app, false);

  ASSERT_EQ(program->restarts().size(), 1u);
  EXPECT_EQ(installed_bytes(), kNewProgram);  // installed at once; only the restart waited
  const auto looks = rig.clock.sleeps();
  EXPECT_EQ(looks.size(), 6u);
  for (auto look : looks) EXPECT_EQ(look, kRestartPoll);
  EXPECT_EQ(output_at_restart, MuteState::not_muted);
  EXPECT_FALSE(*muted_by_us().lock());
  // Held through the restart so that no recovery could start under it; let go when a restart fails.
  EXPECT_TRUE(recovery_claimed_at_restart);
  EXPECT_FALSE(rig.state.recovering.load());
}

// A dictation already released but still transcribing or pasting, or a meeting being finished,
// has no recording in the slot; its task still counts.
TEST_F(UpdateRestart, WaitsForARecordingTaskStillAtWork) {
  std::optional<DictationTask> task(std::in_place, rig.state);
  rig.clock.on_sleep([&](std::size_t looks) {
    if (looks == 3) task.reset();
  });
  serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);
  check_for_updates(rig.app, false);
  ASSERT_EQ(program->restarts().size(), 1u);
  EXPECT_EQ(rig.clock.sleeps().size(), 3u);
  EXPECT_EQ(rig.state.dictation_tasks.load(), 0);
}

TEST_F(UpdateRestart, IdleProgramRestartsWithoutWaiting) {
  serve_package(offer("0.6.0", keys.sign(kNewProgram)), kNewProgram);
  check_for_updates(rig.app, true);
  EXPECT_EQ(program->restarts().size(), 1u);
  EXPECT_TRUE(rig.clock.sleeps().empty());
  // The output was not the program's to give back.
  EXPECT_EQ(rig.output_mute.commands(), std::vector<std::string>{});
}

// Two checks that both find the update: the second waits until the first installation has
// ended (here: its restart returned) before it downloads anything.
TEST_F(UpdateRestart, TwoChecksInstallOneAtATime) {
  const auto package = offer("0.6.0", keys.sign(kNewProgram));
  auto held = reply_of(200, kNewProgram);
  held.held = true;
  server.server.on("GET", package, held);
  program->hold_restarts();

  auto first = spawn_update_check(rig.app, false);
  ASSERT_TRUE(wait_until([&] { return requests_for(package) == 1; }));
  auto second = spawn_update_check(rig.app, true);
  ASSERT_TRUE(wait_until([&] { return notified().size() == 2; }));
  server.server.release();
  ASSERT_TRUE(program->wait_for_restarts(1));
  EXPECT_EQ(requests_for(package), 1u) << "the second check downloaded during the first installation";

  program->release_restarts();
  ASSERT_TRUE(first.wait_for(20s));
  ASSERT_TRUE(second.wait_for(20s));
  EXPECT_EQ(requests_for(package), 2u);
  EXPECT_EQ(program->restarts().size(), 2u);
  EXPECT_EQ(notified(), (std::vector<Notification>(2, update_notice("Installing update 0.6.0\u2026"))));
}

// An output mute whose unmute waits until it is let go: the restart, which gives the sound back
// with the mute flag held after its first look, then waits between that look and its last one.
class HeldUnmute final : public OutputMute {
 public:
  explicit HeldUnmute(OutputMute& inner) : inner_(inner) {}
  OutputCheck check_default() override { return inner_.check_default(); }
  MuteState check_muted(const std::string& output) override { return inner_.check_muted(output); }
  Status set_muted(const std::string& output, bool muted) override {
    {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return inner_.set_muted(output, muted);
  }
  bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [this] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  OutputMute& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// A dictation let go between the restart's first look and its last: its recording task (counted
// under the recording lock, with the slot already empty) keeps the restart waiting.
TEST_F(UpdateRestart, ARecordingTaskThatBeginsBeforeTheLastLookHoldsTheRestart) {
  HeldUnmute unmute(rig.output_mute);
  App app{rig.state,
          Facilities{rig.shortcuts, rig.clipboard, rig.keys, rig.front_window, rig.launch_at_login, rig.notifier,
                     rig.url_opener, rig.windows, rig.keychain, rig.audio, unmute, rig.events, program},
          rig.runtime,
          rig.clock,
          ApiEndpoint{},
          "https://kestrune.com",
          SttEndpoint{}};
  ASSERT_TRUE(rig.output_mute.set_muted(fakes::kFakeOutput, true).ok());
  *muted_by_us().lock() = fakes::kFakeOutput;

  std::thread restart([&] { (void)restart_when_idle(app, installed, "0.6.0"); });
  ASSERT_TRUE(unmute.wait_until_held());  // past the first look, the mute flag held
  std::optional<DictationTask> task;
  {
    auto recording = rig.state.recording.lock();
    task.emplace(rig.state);
  }
  unmute.release();

  ASSERT_TRUE(wait_until([&] { return !rig.clock.sleeps().empty() || !program->restarts().empty(); }));
  EXPECT_TRUE(program->restarts().empty()) << "restarted while a recording task ran";
  task.reset();
  EXPECT_TRUE(program->wait_for_restarts(1));
  restart.join();
  EXPECT_EQ(rig.output_mute.state(), MuteState::not_muted);
}

}  // namespace
}  // namespace orvale::testing
