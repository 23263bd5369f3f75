/*
 * Checks that mic_level gives the root mean square of 16-bit samples over 32768, times six, capped
 * at 1, and that meter_mic_level sends a "mic-level" event only when more than 70 ms have passed
 * since the last one. Each gate case queues its chunks and closes the AudioChannel first, so the
 * meter drains it on this thread and the sink's events can be read back in order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/audio/mic_level.h"
#include "fakes/recording_event_sink.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;

TEST(MicLevel, Levels) {
  struct LevelCase {
    const char* name;
    AudioChunk samples;
    double level;
  };
  // Worked values: the squares 9, 16, 9, 16 and four zeros average 6.25, whose root is 2.5; 5461 ×
  // 6 / 32768 is just below 1, while 32767 and −32768 both exceed it and are capped.
  const std::vector<LevelCase> cases = {
      {"silence", AudioChunk(320, 0), 0.0},
      {"empty", {}, 0.0},
      {"full-scale square wave is capped at 1", {32767, -32767, 32767, -32767}, 1.0},
      {"constant 1000", AudioChunk(160, 1000), 1000.0 / 32768.0 * 6.0},
      {"square wave of 3000", {3000, -3000}, 3000.0 / 32768.0 * 6.0},
      {"just under the cap", AudioChunk(10, 5461), 5461.0 / 32768.0 * 6.0},
      {"mean of the squares, then the root", {3, 4, 3, 4, 0, 0, 0, 0}, 2.5 / 32768.0 * 6.0},
      {"most negative sample is capped at 1", AudioChunk(10, -32768), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(mic_level(c.samples), c.level);
  }
}

// A monotonic clock that answers with scripted offsets, one per call: the meter reads it once
// at its start and once per chunk.
class ScriptedClock final : public Clock {
 public:
  explicit ScriptedClock(std::vector<int> offsets_ms) : offsets_(std::move(offsets_ms)) {}
  std::int64_t now_ms() override { return 0; }
  std::chrono::steady_clock::time_point monotonic() override {
    // The index is clamped to the last offset, so calls beyond the script repeat the final time
    // instead of throwing from at().
    const int ms = offsets_.at(std::min(next_++, offsets_.size() - 1));
    return std::chrono::steady_clock::time_point(std::chrono::hours(1)) + std::chrono::milliseconds(ms);
  }
  void sleep_for(std::chrono::milliseconds) override {}

 private:
  std::vector<int> offsets_;
  std::size_t next_ = 0;
};

TEST(MeterMicLevel, GateOfSeventyMilliseconds) {
  const AudioChunk loud(160, 3000);
  const AudioChunk quiet(160, 0);
  struct GateCase {
    const char* name;
    std::vector<int> times;  // start, then one per chunk
    std::vector<AudioChunk> chunks;
    std::vector<double> levels;
  };
  const double l = 3000.0 / 32768.0 * 6.0;
  // In the third case levels go out at 80, at 151 (71 ms later, the quiet chunk giving 0) and at
  // 222, while 140 and 200 fall within 70 ms of the last send; the first case shows that a gap of
  // exactly 70 sends nothing.
  const std::vector<GateCase> cases = {
      {"nothing within the first 70 ms", {0, 10, 40, 70}, {loud, loud, loud}, {}},
      {"the first chunk after 70 ms", {0, 71}, {loud}, {l}},
      {"the gate runs from the last level sent", {0, 80, 140, 151, 200, 222}, {loud, loud, quiet, loud, loud},
       {l, 0.0, l}},
      {"an empty chunk sends nothing and keeps the gate open", {0, 100, 120}, {{}, loud}, {l}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RecordingEventSink events;
    ScriptedClock clock(c.times);
    AudioChannel audio;
    for (const auto& chunk : c.chunks) audio.send(chunk);
    audio.close();
    meter_mic_level(events, clock, audio);  // returns once the channel is drained

    std::vector<double> levels;
    for (const auto& e : events.events()) {
      EXPECT_EQ(e.name, "mic-level");
      levels.push_back(e.payload.get<double>());
    }
    EXPECT_EQ(levels, c.levels);
  }
}

}  // namespace
}  // namespace orvale
