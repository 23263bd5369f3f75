#include <gtest/gtest.h>

#include <limits>

#include "core/engine/session_driver.h"

namespace orvale {
namespace {

TEST(SessionSampleLimit, MarginFloorAndSaturation) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The largest maxSeconds whose limit still fits: (kMax / 16000) + 5 seconds.
  constexpr std::uint64_t kLastExact = kMax / 16'000 + 5;
  struct Row {
    std::uint64_t max_seconds;
    std::uint64_t limit;
  };
  const std::vector<Row> rows = {
      {0, 80'000},      {4, 80'000},      {5, 80'000},
      {10, 80'000},     {11, 96'000},     {60, 880'000},
      {65, 960'000},    {kLastExact, (kLastExact - 5) * 16'000},
      {kLastExact + 1, kMax},             {kMax, kMax},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.max_seconds);
    EXPECT_EQ(session_sample_limit(row.max_seconds), row.limit);
  }
}

TEST(AudioLevel, RootMeanSquareScaledAndCapped) {
  struct Row {
    const char* name;
    AudioChunk chunk;
    double level;
  };
  const std::vector<Row> rows = {
      {"silence", AudioChunk(160, 0), 0.0},
      {"empty", {}, 0.0},
      {"steady 1000", AudioChunk(160, 1000), 1000.0 / 32768 * 6},
      {"signs do not cancel", {3000, -3000, 3000, -3000}, 3000.0 / 32768 * 6},
      {"mean of the squares, then the root", {3, 4, 3, 4, 0, 0, 0, 0}, 2.5 / 32768 * 6},
      {"loud is capped at 1", AudioChunk(10, -32768), 1.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(audio_level(row.chunk), row.level);
  }
}

}  // namespace
}  // namespace orvale
