#include <gtest/gtest.h>

#include "session_rig.h"
#include "support/flite_speech.h"

namespace orvale {
namespace {

class SessionRecognitionTest : public testing::SessionRig {
 protected:
  testing::SttStandin hearing{testing::kSttKey, testing::SttStandin::Mode::recognising};
};

TEST_F(SessionRecognitionTest, SpokenSentenceComesBackAsText) {
  const std::string sentence = "Please send the quarterly report to the finance team before Friday morning.";
  const auto samples = testing::speak_with_flite(sentence, dir.path());
  // Over one second of audio at 16,000 samples a second.
  ASSERT_GT(samples.size(), 16'000u);

  grant(300, 1);
  // 100 ms chunks, as the capture delivers them.
  for (std::size_t at = 0; at < samples.size(); at += 1'600)
    audio->send(AudioChunk(samples.begin() + at, samples.begin() + std::min(at + 1'600, samples.size())));
  audio->close();
  // Builds the context itself so stt_endpoint can point at hearing; the recording is captured by
  // value.
  auto task = runtime.spawn([&, recording = audio] {
    SessionContext ctx = context(recording);
    ctx.stt_endpoint = hearing.endpoint();
    Run run;
    run.outcome = run_session(ctx, testing::kDeviceToken, nullptr, *recording, cancelled, run.seconds,
                              RecordingMode::dictation, true);
    return run;
  });
  auto run = finish(task);

  ASSERT_EQ(run.outcome.kind, SessionOutcome::Kind::text) << run.outcome.text;
  // words_found × 10 ≥ words × 7 is the 70% bar without division.
  EXPECT_GE(testing::words_found(sentence, run.outcome.text) * 10, testing::words_of(sentence).size() * 7)
      << "heard: " << run.outcome.text;
  // Partial text reached the pages while the audio was being recognised.
  EXPECT_FALSE(events.payloads("transcript").empty());
}

}  // namespace
}  // namespace orvale
