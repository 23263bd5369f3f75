// The local store under load: the fixes count at its word bound, a searched history list over
// a large file, and row inserts on a real file.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/app/app_state.h"
#include "core/store/fixes.h"
#include "core/store/history_rows.h"
#include "core/store/open_store.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

const std::vector<std::string> kVocabulary = {"the", "quarterly", "report", "is", "ready", "for", "review",
                                              "please", "send", "Ωμέγα", "ΟΔΟΣ", "Straße", "meeting",
                                              "tomorrow", "at", "nine", "budget", "notes", "and", "plan"};

std::string text_of(std::size_t words, std::mt19937& random) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kVocabulary[random() % kVocabulary.size()];
  }
  return out;
}

// 2000 raw words against 2000 final words of which about one in ten changed: the largest text
// that is still measured.
void BM_CountFixes2000x2000(benchmark::State& state) {
  std::mt19937 random(7);
  std::string raw = text_of(2000, random);
  std::string final_text;
  std::size_t start = 0;
  for (std::size_t i = 0; i < 2000; ++i) {
    std::size_t end = raw.find(' ', start);
    std::string word = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (i) final_text += ' ';
    final_text += random() % 10 == 0 ? std::string("Changed") : word;
    start = end + 1;
  }
  for (auto _ : state) benchmark::DoNotOptimize(count_fixes(raw, final_text));
}
BENCHMARK(BM_CountFixes2000x2000)->Unit(benchmark::kMillisecond);

// A store with `rows` history rows, opened as start-up opens it.
struct FilledStore {
  testing::TempDir dir;
  AppState state;

  explicit FilledStore(int rows) {
    state.data_dir = dir.path();
    *state.db.lock() = std::move(open_store(dir.path()).value());
    auto db = state.db.lock();
    sqlite3_exec(db->get(), "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db->get(),
                       "INSERT INTO history(created,kind,text,raw,liked,grp) VALUES(?1,'dictation',?2,?2,?3,'')",
                       -1, &insert, nullptr);
    std::mt19937 random(11);
    for (int i = 0; i < rows; ++i) {
      std::string text = text_of(12 + random() % 30, random);
      if (i % 1000 == 0) text += " needle";
      sqlite3_bind_int64(insert, 1, 1'700'000'000'000 + i);
      sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, i % 7 == 0);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }
};

FilledStore& store_of_100k() {
  static FilledStore store(100'000);
  return store;
}

// The history page's search: a word in 1 row of 1000, limit 300.
void BM_QueryHistorySearch100k(benchmark::State& state) {
  auto& store = store_of_100k();
  std::size_t found = 0;
  for (auto _ : state) found = query_history(store.state, "needle", "", false, "", 300).value().size();
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_QueryHistorySearch100k)->Unit(benchmark::kMillisecond);

// A search that matches nothing reads every row.
void BM_QueryHistoryNoMatch100k(benchmark::State& state) {
  auto& store = store_of_100k();
  for (auto _ : state) benchmark::DoNotOptimize(query_history(store.state, "absent words", "", false, "", 300));
}
BENCHMARK(BM_QueryHistoryNoMatch100k)->Unit(benchmark::kMillisecond);

// The history page without a search: the newest 300 rows by the `created` index.
void BM_QueryHistoryNewest300of100k(benchmark::State& state) {
  auto& store = store_of_100k();
  for (auto _ : state) benchmark::DoNotOptimize(query_history(store.state, "", "", false, "", 300));
}
BENCHMARK(BM_QueryHistoryNewest300of100k)->Unit(benchmark::kMillisecond);

// One dictation's row as the pipeline stores it: fixes count plus one committed insert on disk.
void BM_InsertHistory(benchmark::State& state) {
  FilledStore store(0);
  std::mt19937 random(3);
  std::string raw = text_of(40, random);
  std::string text = text_of(40, random);
  for (auto _ : state) {
    auto id = insert_history(store.state, "dictation", text, raw, "Mail", "email", 12.5);
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertHistory)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace orvale
