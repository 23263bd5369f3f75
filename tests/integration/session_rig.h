#pragma once
// The session driver wired to both stand-ins (the maker's server and the speech service), a real
// history.sqlite with settings, and fakes for the keychain, the events, the clock and the stop of
// a recording.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "api_test_server.h"
#include "core/engine/session_driver.h"
#include "core/store/open_store.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_keychain.h"
#include "fakes/recording_event_sink.h"
#include "support/stt_standin.h"

namespace orvale::testing {

inline constexpr const char* kDeviceToken = "dev-token";
inline constexpr const char* kSttKey = "stt-key";

// {"sessionId", "apiKey", "maxSeconds", "model"} as the server grants it.
inline Json session_reply(const std::string& id, std::uint64_t max_seconds) {
  return Json{{"sessionId", id}, {"apiKey", kSttKey}, {"maxSeconds", max_seconds}, {"model", "stt-rt-v3"}};
}

class SessionRig : public ::testing::Test {
 protected:
  void SetUp() override {
    state.data_dir = dir.path();
    auto db = open_store(dir.path());
    ASSERT_TRUE(db.ok()) << db.message();
    *state.db.lock() = std::move(*db);
    state.settings.lock()->languages = {"en", "de"};
    keychain.put("Orvale", "device-token", kDeviceToken);
    server.server.on("POST", "/api/dictation/app/session/end", json_reply(200, Json::object()));
  }

  void TearDown() override { audio->close(); }

  // The context of a run over `recording`: stopping it ends its capture, as a real stop would.
  SessionContext context(std::shared_ptr<AudioChannel> recording) {
    return SessionContext{state, server.endpoint, keychain, events, runtime, clock, stt.endpoint(), timings,
                          [this, recording](RecordingMode mode) {
                            {
                              std::lock_guard lock(mutex);
                              stops.push_back(mode);
                            }
                            recording->close();
                          }};
  }

  // A fresh audio channel and no events: the next row of a table.
  void new_recording() {
    audio->close();
    audio = std::make_shared<AudioChannel>();
    events.clear();
  }

  // Every app/session request is granted with `max_seconds`; ids are "s-1", "s-2"...
  void grant(std::uint64_t max_seconds, int sessions = 8) {
    for (int i = 1; i <= sessions; ++i)
      server.server.once("POST", "/api/dictation/app/session", json_reply(200, session_reply("s-" + std::to_string(i), max_seconds)));
  }

  void feed(std::size_t chunks, std::size_t samples, std::int16_t value = 1000) {
    for (std::size_t i = 0; i < chunks; ++i) audio->send(AudioChunk(samples, value));
  }

  struct Run {
    SessionOutcome outcome;
    double seconds = 0;
  };

  Task<Run> start(RecordingMode mode, bool interactive, PendingWriter* writer = nullptr) {
    return runtime.spawn([this, mode, interactive, writer, recording = audio] {
      Run run;
      run.outcome =
          run_session(context(recording), kDeviceToken, writer, *recording, cancelled, run.seconds, mode, interactive);
      return run;
    });
  }

  Run finish(Task<Run>& task) {
    if (!task.wait_for(std::chrono::seconds(120))) {
      ADD_FAILURE() << "the session run did not end";
      audio->close();
    }
    return task.get();
  }

  std::vector<RecordedRequest> requests(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (auto& request : server.server.requests())
      if (request.target == "/api/dictation/" + path) found.push_back(request);
    return found;
  }

  std::vector<std::string> bodies(const std::string& path) const {
    std::vector<std::string> found;
    for (auto& request : requests(path)) found.push_back(request.body);
    return found;
  }

  std::vector<Json> statuses() const { return events.payloads("status"); }

  std::size_t transcribing() const {
    std::size_t n = 0;
    for (const auto& status : statuses())
      if (status == Json{{"message", ""}, {"state", "transcribing"}}) ++n;
    return n;
  }

  std::vector<RecordingMode> stopped() {
    std::lock_guard lock(mutex);
    return stops;
  }

  // The samples the speech service received on connection `index`.
  std::size_t samples_streamed(std::size_t index) const { return stt.connections().at(index).audio_bytes().size() / 2; }

  TempDir dir;
  AppState state;
  TrustedStandin server;
  SttStandin stt{kSttKey};
  fakes::FakeKeychain keychain;
  fakes::RecordingEventSink events;
  fakes::FakeClock clock;
  SttTimings timings;
  std::shared_ptr<AudioChannel> audio = std::make_shared<AudioChannel>();
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::vector<RecordingMode> stops;
  // Last, so it goes first: its destructor waits for the tasks that use everything above.
  Runtime runtime{16, 16};
};

inline SessionOutcome text_outcome(std::string text) { return {SessionOutcome::Kind::text, std::move(text)}; }
inline SessionOutcome offline_outcome() { return {SessionOutcome::Kind::offline, {}}; }
inline SessionOutcome cancelled_outcome() { return {SessionOutcome::Kind::cancelled, {}}; }
inline SessionOutcome failed_outcome(std::string message) { return {SessionOutcome::Kind::failed, std::move(message)}; }

}  // namespace orvale::testing

namespace orvale {

inline void PrintTo(const SessionOutcome& outcome, std::ostream* out) {
  static const char* const kinds[] = {"Text", "Offline", "Cancelled", "Failed"};
  *out << kinds[static_cast<int>(outcome.kind)] << "(\"" << outcome.text << "\")";
}

}  // namespace orvale
