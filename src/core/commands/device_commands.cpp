/*
 * Serves the device commands: lists usable microphones, runs a microphone test whose capture sits
 * in the shared mic_test slot, starts and stops meeting recordings through the recording engine,
 * writes the clipboard and opens site pages. Starting a test first ends the one already running.
 */
#include "core/commands/device_commands.h"

#include <memory>
#include <vector>

#include "core/audio/capture.h"
#include "core/audio/mic_level.h"
#include "core/engine/delivery.h"
#include "core/engine/recording_control.h"
#include "core/util/unicode_text.h"

namespace orvale {

CommandAnswer microphones_command(App& app, const CommandArgs&) {
  std::vector<std::string> names;
  auto devices = app.platform.audio->input_devices();
  if (devices) {
    for (const auto& device : *devices) {
      // Devices without input, or whose name is not valid UTF-8, are left out; a failed listing
      // yields [].
      if (device_has_input(device) && is_utf8(device.name)) names.push_back(device.name);
    }
  }
  return answer_json(Json(names));
}

void stop_mic_test(App& app) {
  auto test = app.state.mic_test.lock();
  if (test->has_value()) {
    // Moving the capture out and resetting the slot leaves it empty before stop_capture runs.
    Capture capture = std::move(**test);
    test->reset();
    stop_capture(std::move(capture));
  }
}

CommandAnswer mic_test_start_command(App& app, const CommandArgs& args) {
  auto mic = args.text("mic");
  if (!mic) return mic.error();
  // Checked before any running test is stopped, so a refusal here leaves that test running.
  if (app.state.recording.lock()->has_value()) return fail("A recording is running.");
  stop_mic_test(app);

  auto audio = std::make_shared<AudioChannel>();
  auto capture = start_capture(app.platform.audio, *mic, audio);
  if (!capture) return capture.error();
  {
    auto test = app.state.mic_test.lock();
    *test = std::move(*capture);
  }
  // The meter task keeps references to events and clock, which must outlive it, and holds its own
  // reference to the audio channel.
  EventSink& events = app.platform.events;
  Clock& clock = app.clock;
  (void)app.runtime.spawn([&events, &clock, audio] { meter_mic_level(events, clock, *audio); });
  return answer_null();
}

CommandAnswer mic_test_stop_command(App& app, const CommandArgs&) {
  stop_mic_test(app);
  return answer_null();
}

CommandAnswer meeting_start_command(App& app, const CommandArgs&) {
  if (auto started = start_dictation(app, RecordingMode::meeting); !started) return started.error();
  return answer_null();
}

CommandAnswer meeting_stop_command(App& app, const CommandArgs&) {
  stop_recording(app, RecordingMode::meeting, false);
  return answer_null();
}

CommandAnswer copy_text_command(App& app, const CommandArgs& args) {
  auto text = args.text("text");
  if (!text) return text.error();
  if (auto copied = set_clipboard_text(app, *text); !copied) return copied.error();
  return answer_null();
}

CommandAnswer open_url_command(App& app, const CommandArgs& args) {
  auto url = args.text("url");
  if (!url) return url.error();
  std::string prefix = app.site_url;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // With site_url "s" the prefix is "s/": "s/help" opens, while "s" or "sx/help" is refused. An
  // empty site_url gives "/", and the size check then refuses every address.
  if (url->compare(0, prefix.size(), prefix) != 0 || prefix.size() == 1) return fail(kOnlyKestrunePages);
  if (auto opened = app.platform.url_opener.open_url(*url); !opened) return opened.error();
  return answer_null();
}

}  // namespace orvale
