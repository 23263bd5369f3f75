#include "core/engine/recording_control.h"

#include <chrono>
#include <memory>
#include <utility>

#include "core/api/device_token.h"
#include "core/api/status_events.h"
#include "core/audio/output_muting.h"
#include "core/audio/tones.h"
#include "core/engine/delivery.h"
#include "core/engine/dictation_pipeline.h"
#include "core/engine/front_app.h"
#include "core/settings/settings_store.h"
#include "core/store/history_rows.h"

namespace orvale {

namespace {

using namespace std::chrono_literals;

constexpr const char* kEscape = "Escape";
// A second press of a toggle shortcut this soon after the start cancels.
constexpr auto kToggleCancelWindow = 500ms;
// A stop this soon after the start is a slip of the finger: cancelled, with the stop tones.
constexpr auto kTooShortWindow = 300ms;

struct Active {
  RecordingMode mode;
  std::chrono::steady_clock::duration elapsed;
};

std::optional<Active> active_recording(App& app) {
  auto slot = app.state.recording.lock();
  if (!*slot) return std::nullopt;
  return Active{(*slot)->mode, app.clock.monotonic() - (*slot)->started};
}

void paste_last(App& app) {
  auto rows = query_history(app.state, "", "dictation", false, "", 1);
  if (!rows || rows->empty()) return;
  (void)app.runtime.spawn([&app, text = rows->front().text] { deliver_text(app, text); });
}

bool dictation_or_transform_recording(App& app) {
  auto slot = app.state.recording.lock();
  return *slot && (*slot)->mode != RecordingMode::meeting;
}

}  // namespace

bool shortcut_matches(App& app, const std::string& accelerator, HotKeyId id) {
  auto parsed = app.platform.shortcuts.parse(accelerator);
  return parsed && *parsed == id;
}

void on_shortcut_event(App& app, const ShortcutEvent& event) {
  const Settings settings = clone_settings(app.state);
  const bool pressed = event.state == ShortcutState::pressed;

  if (shortcut_matches(app, kEscape, event.id)) {
    if (pressed) stop_recording(app, std::nullopt, true);
    return;
  }
  if (shortcut_matches(app, settings.paste_last_shortcut, event.id)) {
    if (pressed) paste_last(app);
    return;
  }
  const RecordingMode mode =
      shortcut_matches(app, settings.transform_shortcut, event.id) ? RecordingMode::transform : RecordingMode::dictation;

  const auto active = active_recording(app);
  if (!active) {
    if (pressed) (void)start_dictation(app, mode);
    return;
  }
  const bool same = active->mode == mode;
  if (!same) return;  // a running meeting, or the other shortcut's recording
  if (settings.hold_to_talk) {
    if (!pressed) stop_recording(app, mode, false);
    return;  // presses while held are key repeat
  }
  if (!pressed) return;
  if (active->elapsed < kToggleCancelWindow)
    stop_recording(app, std::nullopt, true);
  else
    stop_recording(app, mode, false);
}

Status start_dictation(App& app, RecordingMode mode) {
  std::shared_ptr<AudioChannel> audio;
  std::shared_ptr<std::atomic<bool>> cancelled;
  FrontApp target;
  Settings settings;
  std::optional<DictationTask> task;
  DeliveryTurn turn;
  {
    // Held through the microphone start, so two starts cannot both pass the check.
    auto slot = app.state.recording.lock();
    if (*slot) return fail("A recording is already running.");

    if (!load_device_token(app.platform.keychain)) {
      emit_status(app.platform.events, "signed_out", "Sign in to start dictating.");
      app.platform.windows.show_main_window();
      return fail("Not signed in.");
    }

    {
      auto test = app.state.mic_test.lock();
      if (*test) {
        Capture capture = std::move(**test);
        test->reset();
        stop_capture(std::move(capture));
      }
    }

    if (mode == RecordingMode::dictation) target = read_front_app(app.platform.front_window);
    settings = clone_settings(app.state);

    audio = std::make_shared<AudioChannel>();
    auto capture = start_capture(app.platform.audio, settings.mic, audio);
    if (!capture) {
      emit_status(app.platform.events, "error", capture.message());
      return capture.error();
    }
    cancelled = std::make_shared<std::atomic<bool>>(false);
    *slot = Recording{std::move(*capture), app.clock.monotonic(), cancelled, mode};
    task.emplace(app.state);  // under the lock, with the recording placed
    // Its place among the texts to deliver, taken in the order the recordings start. A meeting
    // pastes nothing and holds nobody up.
    if (mode != RecordingMode::meeting) turn = DeliveryTurn(app.state.delivery_order);
  }

  if (mode == RecordingMode::meeting) {
    play_sound(app.state, app.platform.audio, "start");
    emit_status(app.platform.events, "listening", "meeting");
  } else {
    (void)app.platform.shortcuts.register_shortcut(kEscape);
    play_sound(app.state, app.platform.audio, "start");
    emit_status(app.platform.events, "listening", mode == RecordingMode::transform ? "transform" : "");
    if (settings.mute_while_dictating) {
      // On the runtime's blocking pool, so that it never outlives the handle it reads.
      (void)app.runtime.spawn_blocking([&app] {
        mute_output_when_recording(app.platform.output_mute, app.state.data_dir, app.clock,
                                   [&app] { return dictation_or_transform_recording(app); });
      });
    }
  }

  (void)app.runtime.spawn([&app, audio = std::move(audio), cancelled = std::move(cancelled),
                           target = std::move(target), mode, task = std::move(task),
                           turn = std::move(turn)]() mutable {
    const auto running = std::move(task);  // ends with the task, whatever keeps this function
    run_dictation(app, std::move(audio), std::move(cancelled), std::move(target.app), std::move(target.category),
                  mode, std::move(turn));
  });
  return {};
}

void stop_recording(App& app, std::optional<RecordingMode> mode, bool cancel) {
  std::optional<Recording> taken;
  {
    auto slot = app.state.recording.lock();
    if (*slot && (!mode || (*slot)->mode == *mode)) {
      taken = std::move(*slot);
      slot->reset();
    }
  }
  if (auto escape = app.platform.shortcuts.parse(kEscape)) (void)app.platform.shortcuts.unregister(*escape);
  restore_output_mute(app.platform.output_mute, app.state.data_dir);
  if (!taken) return;

  const char* sound = "stop";
  if (cancel) {
    *taken->cancelled = true;
    sound = "cancel";
  } else if (taken->mode != RecordingMode::meeting && app.clock.monotonic() - taken->started < kTooShortWindow) {
    *taken->cancelled = true;
  }
  // The flag is set before the capture ends, so the task sees it when its audio stream ends;
  // the capture ends before the tones, so they never reach the recording.
  stop_capture(std::move(taken->capture));
  play_sound(app.state, app.platform.audio, sound);
}

}  // namespace orvale
