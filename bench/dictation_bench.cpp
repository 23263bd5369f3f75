// From the release of the dictation shortcut to the paste keystroke, with a server and a speech
// service that answer at once: the client's own overhead plus its fixed waits (the capture's stop,
// the end of the speech stream, the session's end, post-processing, the history row, the kept
// recording, the clipboard and the 25 ms before the keystroke).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <algorithm>

#include "../tests/integration/api_test_server.h"
#include "core/engine/recording_control.h"
#include "core/store/open_store.h"
#include "fakes/fake_audio_devices.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_global_shortcuts.h"
#include "fakes/fake_keychain.h"
#include "fakes/fake_output_mute.h"
#include "fakes/fake_synthetic_keys.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_url_opener.h"
#include "fakes/simple_fakes.h"
#include "support/stt_standin.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

using Steady = std::chrono::steady_clock;

// Notes when the last `transcribing` status and `history-changed` event went out, for the
// breakdown of the time.
class TimedSink final : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      if (name == "history-changed") stored_ = Steady::now();
      if (name == "status" && payload["state"] == "transcribing") transcribing_ = Steady::now();
    }
    events.emit(name, payload);
  }
  std::pair<Steady::time_point, Steady::time_point> marks() {
    std::lock_guard lock(mutex_);
    return {transcribing_, stored_};
  }
  fakes::RecordingEventSink events;

 private:
  std::mutex mutex_;
  Steady::time_point transcribing_, stored_;
};

struct Bench {
  Bench() {
    state.data_dir = dir.path();
    if (auto db = open_store(dir.path())) *state.db.lock() = std::move(*db);
    {
      auto s = state.settings.lock();
      *s = settings_default();
      s->sounds = false;
      s->mute_while_dictating = false;
      s->polish = false;
    }
    keychain.put("Orvale", "device-token", "bench-token");
    audio->add_input({"mic", "Mic", 1}, {16000, 1, SampleFormat::i16});
    audio->set_default_input("mic");
    server.server.on("POST", "/api/dictation/app/session",
                     testing::json_reply(200, Json{{"sessionId", "s"}, {"apiKey", "bench-key"}, {"maxSeconds", 3600},
                                                   {"model", "m"}}));
    server.server.on("POST", "/api/dictation/app/session/end", testing::json_reply(200, Json::object()));
    stt.set_default_script(testing::final_text_script("the quick brown fox jumps over the lazy dog"));
    app.api = server.endpoint;
    app.stt = stt.endpoint();
    shortcuts.set_handler([this](const ShortcutEvent& event) { on_shortcut_event(app, event); });
    keys.on_paste([this] {
      std::lock_guard lock(mutex);
      pasted_at = Steady::now();
      changed.notify_all();
    });
  }
  ~Bench() { runtime_owner.reset(); }

  testing::TempDir dir;
  AppState state;
  fakes::FakeGlobalShortcuts shortcuts;
  fakes::FakeClipboard clipboard;
  fakes::FakeSyntheticKeys keys;
  fakes::FakeFrontWindow front_window;
  fakes::FakeLaunchAtLogin launch_at_login;
  fakes::RecordingNotifier notifier;
  fakes::RecordingUrlOpener url_opener;
  fakes::FakeWindowControl windows;
  fakes::FakeKeychain keychain;
  std::shared_ptr<fakes::FakeAudioDevices> audio = std::make_shared<fakes::FakeAudioDevices>();
  fakes::FakeOutputMute output_mute;
  TimedSink sink;
  fakes::RecordingEventSink& events = sink.events;
  testing::TrustedStandin server;
  testing::SttStandin stt{"bench-key"};
  std::unique_ptr<Runtime> runtime_owner = std::make_unique<Runtime>();
  App app{state,
          Facilities{shortcuts, clipboard, keys, front_window, launch_at_login, notifier, url_opener, windows,
                     keychain, audio, output_mute, sink},
          *runtime_owner,
          system_clock(),
          ApiEndpoint{},
          "https://kestrune.com",
          SttEndpoint{}};

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Steady::time_point> pasted_at;
};

void BM_ReleaseToPaste(benchmark::State& state) {
  Bench bench;
  const auto second = fakes::sample_bytes(std::vector<std::int16_t>(16'000, 300));
  std::size_t done = 0;
  std::vector<double> times, to_transcribing, to_stored;
  auto median_ms = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] * 1000;
  };
  for (auto _ : state) {
    const auto pressed = Steady::now();
    bench.shortcuts.fire("CapsLock", ShortcutState::pressed);
    bench.audio->deliver(second);
    // Speech for a while: the session is granted and the audio is on the wire.
    const std::size_t connection = done;
    bench.stt.wait_for([&](const auto& c) {
      return c.size() > connection && c[connection].audio_bytes().size() >= 32'000;
    });
    // Held long enough not to count as a slip of the finger.
    std::this_thread::sleep_until(pressed + std::chrono::milliseconds(350));
    {
      std::lock_guard lock(bench.mutex);
      bench.pasted_at.reset();
    }
    const auto released = Steady::now();
    bench.shortcuts.fire("CapsLock", ShortcutState::released);
    std::unique_lock lock(bench.mutex);
    if (!bench.changed.wait_for(lock, std::chrono::seconds(20), [&] { return bench.pasted_at.has_value(); })) {
      std::string seen;
      for (const auto& event : bench.events.events()) seen += event.name + " " + event.payload.dump() + "; ";
      state.SkipWithError(("nothing was pasted: " + seen).c_str());
      break;
    }
    times.push_back(std::chrono::duration<double>(*bench.pasted_at - released).count());
    const auto [transcribing, stored] = bench.sink.marks();
    to_transcribing.push_back(std::chrono::duration<double>(transcribing - released).count());
    to_stored.push_back(std::chrono::duration<double>(stored - released).count());
    state.SetIterationTime(times.back());
    lock.unlock();
    // The clipboard is put back before the next dictation starts.
    ++done;
    auto finished = [&] {
      std::size_t n = 0;
      for (const auto& p : bench.events.payloads("status"))
        if (p["state"] == "done") ++n;
      return n >= done;
    };
    while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1000;
    state.counters["max_ms"] = times.back() * 1000;
    // Breakdown: the capture's end (transcribing), the text stored, the paste.
    state.counters["transcribing_ms"] = median_ms(to_transcribing);
    state.counters["stored_ms"] = median_ms(to_stored);
  }
}
BENCHMARK(BM_ReleaseToPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
}  // namespace orvale
