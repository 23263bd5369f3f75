/*
 * A DictationRig signs in, adds a 16 kHz mono 16-bit microphone as the default input, turns
 * sounds, muting and polish off, and points the app at the test server and the SttStandin. A test
 * calls begin to fill the recording slot and spawn run_dictation, feeds audio with speak, stops
 * the recording, then calls finish to release held replies and wait for the task. statuses, count,
 * files, history and request_bodies then read what the run left behind. The destructor stops any
 * recording still in the slot and releases the server.
 */
#pragma once
// An App over fakes with the server and speech-service stand-ins, and a recording begun as
// start_dictation begins one (a capture on the fake microphone in the recording slot) whose task
// the test can wait for.

#include <gtest/gtest.h>

#include <filesystem>

#include "api_test_server.h"
#include "core/engine/dictation_pipeline.h"
#include "core/engine/recording_control.h"
#include "core/store/history_rows.h"
#include "support/app_rig.h"
#include "support/stt_standin.h"

namespace orvale::testing {

// Used both as the granted session's apiKey and as the key the SttStandin is built with, so the
// two agree.
inline constexpr const char* kSpeechKey = "stt-key";

inline Json status(const std::string& state, const std::string& message) {
  return Json{{"message", message}, {"state", state}};
}

// For example, granted(3600) grants a session whose maxSeconds is 3600, with a fixed id "s-1".
inline Json granted(std::uint64_t max_seconds) {
  return Json{{"sessionId", "s-1"}, {"apiKey", kSpeechKey}, {"maxSeconds", max_seconds}, {"model", "stt-rt-v3"}};
}

struct Files {
  std::size_t pcm = 0, json = 0, wav = 0;
  // The defaulted == lets EXPECT_EQ compare whole counts, and PrintTo below makes gtest print them
  // on a mismatch.
  bool operator==(const Files&) const = default;
};

inline void PrintTo(const Files& f, std::ostream* out) {
  *out << "{pcm " << f.pcm << ", json " << f.json << ", wav " << f.wav << "}";
}

struct DictationRig : AppRig {
  DictationRig() {
    sign_in();
    // speak relies on this format: 16000 samples make one second.
    audio->add_input({"mic", "Mic", 1}, {16000, 1, SampleFormat::i16});
    audio->set_default_input("mic");
    {
      auto s = state.settings.lock();
      *s = settings_default();
      s->sounds = false;
      s->mute_while_dictating = false;
      s->polish = false;
    }
    app.api = server.endpoint;
    app.stt = stt.endpoint();
    // Every recording's session end gets an empty 200 reply, so no test has to register it.
    server.server.on("POST", "/api/dictation/app/session/end", json_reply(200, Json::object()));
  }
  ~DictationRig() {
    stop_recording(app, std::nullopt, true);
    server.server.release();
  }

  void settings(const std::function<void(Settings&)>& change) { change(*state.settings.lock()); }

  // The next app/session request is answered with `reply`, held until release().
  void session_reply(StandinReply reply) {
    // Until release() is called the session request stays unanswered, which lets a test act while
    // the recording waits on it.
    reply.held = true;
    server.server.once("POST", "/api/dictation/app/session", std::move(reply));
  }

  // A recording of `mode` as start_dictation leaves it: its capture in the slot, its task running.
  void begin(RecordingMode mode, std::string target_app = "", std::string category = "other") {
    auto channel = std::make_shared<AudioChannel>();
    auto capture = start_capture(audio, "", channel);
    ASSERT_TRUE(capture) << capture.message();
    // A fresh flag per recording, held both by the slot and by the task's lambda, so the recording
    // and its task share one cancel signal.
    cancelled = std::make_shared<std::atomic<bool>>(false);
    *state.recording.lock() = Recording{std::move(*capture), clock.monotonic(), cancelled, mode};
    task = runtime.spawn([this, channel, mode, flag = cancelled, target_app, category] {
      run_dictation(app, channel, flag, target_app, category, mode);
    });
  }

  // `seconds` of audio from the microphone, in chunks of at most one second.
  void speak(double seconds) {
    // Adding 0.5 rounds to the nearest sample: 1.0 s gives 16000, one chunk; 2.0 s gives 32000,
    // two chunks of 16000.
    auto samples = static_cast<std::size_t>(seconds * 16000 + 0.5);
    while (samples > 0) {
      const std::size_t n = std::min<std::size_t>(samples, 16000);
      ASSERT_TRUE(audio->deliver(fakes::sample_bytes(std::vector<std::int16_t>(n, 800))));
      samples -= n;
    }
  }

  void finish() {
    // Releasing first matters: a task still waiting on a held reply could never end within the
    // wait.
    server.server.release();
    ASSERT_TRUE(task.wait_for(std::chrono::seconds(120))) << "the recording's task did not end";
    // get rethrows what the task threw, so an exception from run_dictation fails the test here.
    task.get();
  }

  std::vector<Json> statuses() const { return events.payloads("status"); }
  std::size_t count(const std::string& name) const { return events.payloads(name).size(); }

  Files files() const {
    Files f;
    std::error_code ec;
    for (const auto& sub : {"pending", "recordings"}) {
      // The error_code form makes a missing folder count as zero instead of throwing.
      for (auto it = std::filesystem::directory_iterator(dir.path() / sub, ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto ext = it->path().extension();
        if (ext == ".pcm") ++f.pcm;
        if (ext == ".json") ++f.json;
        if (ext == ".wav") ++f.wav;
      }
    }
    return f;
  }

  std::vector<HistoryItem> history() {
    auto rows = query_history(state, "", "", false, "", -1);
    // A failed query reads as no rows.
    return rows ? *rows : std::vector<HistoryItem>{};
  }

  std::vector<std::string> request_bodies(const std::string& path) const {
    std::vector<std::string> found;
    for (const auto& request : server.server.requests())
      if (request.target == "/api/dictation/" + path) found.push_back(request.body);
    return found;
  }

  TrustedStandin server;
  SttStandin stt{kSpeechKey};
  std::shared_ptr<std::atomic<bool>> cancelled;
  Task<void> task;
};

}  // namespace orvale::testing
