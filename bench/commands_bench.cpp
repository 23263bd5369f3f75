// The pages' heaviest commands over a history of 100,000 rows: the statistics, the history list
// with a search text that is rare, absent, common or short, and clearing the whole history.
// Figures are wall-clock time: the commands run on the main thread, where waiting counts too.

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/store/search_index.h"
#include "core/store/statement.h"
#include "support/app_rig.h"
#include "support/command_caller.h"

namespace orvale {
namespace {

const std::vector<std::string> kVocabulary = {"the", "quarterly", "report", "is", "ready", "for", "review",
                                              "please", "send", "Ωμέγα", "ΟΔΟΣ", "Straße", "meeting",
                                              "tomorrow", "at", "nine", "budget", "notes", "and", "plan"};

// An application over a store of `rows` rows spread over the last year, as start-up opens it.
struct FilledApp {
  testing::AppRig rig;

  explicit FilledApp(int rows) {
    auto db = rig.state.db.lock();
    sqlite3_exec(db->get(), "BEGIN", nullptr, nullptr, nullptr);
    auto insert = Statement::prepare(db->get(),
                                     "INSERT INTO history(created,kind,text,raw,seconds,fixes,category) "
                                     "VALUES(?1,?2,?3,?3,?4,?5,?6)");
    std::mt19937 random(11);
    const std::int64_t now = rig.clock.now_ms();
    const char* categories[] = {"email", "ai", "work", "", "documents"};
    for (int i = 0; i < rows; ++i) {
      std::string text;
      for (std::size_t w = 0, n = 12 + random() % 30; w < n; ++w)
        text += (w ? " " : "") + kVocabulary[random() % kVocabulary.size()];
      if (i % 1000 == 0) text += " needle";
      insert->bind(1, now - std::int64_t{365} * 86'400'000 + std::int64_t{i} * 315'000);
      insert->bind(2, std::string_view(i % 20 == 0 ? "meeting" : "dictation"));
      insert->bind(3, std::string_view(text));
      insert->bind(4, 5.0 + random() % 20);
      insert->bind(5, std::int64_t(random() % 3));
      insert->bind(6, std::string_view(categories[random() % 5]));
      (void)insert->step();
      sqlite3_reset(insert->get());
    }
    sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }
};

FilledApp& app_of_100k() {
  static FilledApp app(100'000);
  return app;
}

void BM_Stats100k(benchmark::State& state) {
  auto& app = app_of_100k();
  for (auto _ : state) {
    auto called = testing::invoke(app.rig.app, "stats");
    if (!called.ok()) state.SkipWithError(called.text().c_str());
  }
}
BENCHMARK(BM_Stats100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the file mapped into memory: pages are read without copies through the cache.
void BM_Stats100kMapped(benchmark::State& state) {
  auto& app = app_of_100k();
  {
    auto db = app.rig.state.db.lock();
    sqlite3_exec(db->get(), "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
  }
  for (auto _ : state) benchmark::DoNotOptimize(testing::invoke(app.rig.app, "stats"));
  {
    auto db = app.rig.state.db.lock();
    sqlite3_exec(db->get(), "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_Stats100kMapped)->Unit(benchmark::kMillisecond)->UseRealTime();

void search(benchmark::State& state, const char* query) {
  auto& app = app_of_100k();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto called = testing::invoke(app.rig.app, "history", {{"query", query}});
    if (!called.ok()) state.SkipWithError(called.text().c_str());
    rows = called.json().size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// A word in one row of 1000.
void BM_HistorySearchRare100k(benchmark::State& state) { search(state, "needle"); }
BENCHMARK(BM_HistorySearchRare100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// A word that no row holds.
void BM_HistorySearchAbsent100k(benchmark::State& state) { search(state, "absent words"); }
BENCHMARK(BM_HistorySearchAbsent100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// A word most rows hold.
void BM_HistorySearchCommon100k(benchmark::State& state) { search(state, "budget"); }
BENCHMARK(BM_HistorySearchCommon100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two letters: no index can help; the newest rows fill the page.
void BM_HistorySearchShort100k(benchmark::State& state) { search(state, "pl"); }
BENCHMARK(BM_HistorySearchShort100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two letters that no row holds: every row is read.
void BM_HistorySearchShortAbsent100k(benchmark::State& state) { search(state, "qz"); }
BENCHMARK(BM_HistorySearchShortAbsent100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page without a search.
void BM_HistoryNewest100k(benchmark::State& state) { search(state, ""); }
BENCHMARK(BM_HistoryNewest100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deleting every row: with the search index's triggers each deleted row also leaves the index.
// Every iteration starts from a freshly filled store; only the command is timed.
void clear_history(benchmark::State& state, bool with_index) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<FilledApp> app(std::in_place, 100'000);
    if (!with_index) {
      auto db = app->rig.state.db.lock();
      sqlite3_exec(db->get(),
                   "DROP TRIGGER history_search_insert; DROP TRIGGER history_search_delete; "
                   "DROP TRIGGER history_search_update; DROP TABLE history_search;",
                   nullptr, nullptr, nullptr);
      if (search_index_present(db->get())) state.SkipWithError("the index is still there");
    }
    state.ResumeTiming();
    auto called = testing::invoke(app->rig.app, "clear_history");
    state.PauseTiming();
    if (!called.ok()) state.SkipWithError(called.text().c_str());
    app.reset();
    state.ResumeTiming();
  }
}

void BM_ClearHistory100k(benchmark::State& state) { clear_history(state, true); }
BENCHMARK(BM_ClearHistory100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same without the index, for the share the index's triggers take.
void BM_ClearHistory100kWithoutIndex(benchmark::State& state) { clear_history(state, false); }
BENCHMARK(BM_ClearHistory100kWithoutIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace orvale
