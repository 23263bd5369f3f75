/*
 * Checks session_sample_limit: seconds minus a 5-second margin, times 16000 samples, with a floor
 * of 80000 and saturation at the uint64 maximum.
 */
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
  // For example, 60 gives 55 * 16000 = 880000. One second past kLastExact the product would
  // overflow, so kMax is returned.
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

}  // namespace
}  // namespace orvale
