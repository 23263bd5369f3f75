// Texts land in the order their recordings were made, also when the speech service is slow to
// finish the first one; a first recording stuck at the service holds the next one only for the
// order wait, and one that ends without text holds nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "dictation_rig.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::DictationRig;
using testing::json_reply;

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Two recordings one after the other, as start_dictation makes them: each takes its place in the
// delivery order when it starts.
struct TwoRecordings : DictationRig {
  TwoRecordings() {
    server.server.on("POST", "/api/dictation/app/session", json_reply(200, testing::granted(3600)));
    keys.on_paste([this] {
      std::lock_guard lock(mutex);
      pasted.push_back(clipboard.content().value_or(""));
    });
    clipboard.put("copied by the user");
  }
  ~TwoRecordings() {
    stop_recording(app, std::nullopt, true);
    for (std::size_t i = 0; i < 2; ++i) stt.release_final(i);
    for (auto& task : tasks)
      if (task.valid()) task.wait();
  }

  // Starts a recording, speaks one second into it and lets go (or cancels it). Its speech session
  // is connected before it ends, so the scripts go to the recordings in order.
  void record(bool cancel = false, bool connects = true) {
    const std::size_t sessions = stt.connections().size();
    auto channel = std::make_shared<AudioChannel>();
    auto capture = start_capture(audio, "", channel);
    ASSERT_TRUE(capture) << capture.message();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    DeliveryTurn turn(state.delivery_order);
    *state.recording.lock() = Recording{std::move(*capture), clock.monotonic(), flag, RecordingMode::dictation};
    tasks.push_back(runtime.spawn([this, channel, flag, turn = std::move(turn)]() mutable {
      run_dictation(app, channel, flag, "Editor", "other", RecordingMode::dictation, std::move(turn));
    }));
    speak(1.0);
    if (connects) {
      ASSERT_TRUE(stt.wait_for([&](const auto& seen) { return seen.size() > sessions; }));
    }
    clock.advance(1s);
    stop_recording(app, cancel ? std::nullopt : std::optional(RecordingMode::dictation), cancel);
  }

  std::vector<std::string> pastes() {
    std::lock_guard lock(mutex);
    return pasted;
  }
  bool pasted_count(std::size_t n) {
    return eventually([&] { return pastes().size() >= n; }, 20s);
  }
  bool ended() {
    for (auto& task : tasks)
      if (!task.wait_for(20s)) return false;
    return true;
  }
  // Texts of the history, oldest first.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& row : history()) out.insert(out.begin(), row.text);
    return out;
  }
  // The speech session of recording `index` has ended (its text is with the program).
  bool answered(std::size_t index) { return stt.wait_ended(index); }

  std::mutex mutex;
  std::vector<std::string> pasted;
  std::vector<Task<void>> tasks;
};

TEST(DictationOrder, ASlowFirstTextStillLandsBeforeTheQuickSecond) {
  TwoRecordings rig;
  rig.stt.push_script(testing::final_text_script("First slow."));
  rig.stt.push_script(testing::final_text_script("Second quick."));
  rig.stt.hold_final(0);

  rig.record();
  rig.record();
  ASSERT_TRUE(rig.answered(1));
  rig.stt.release_final(0);

  ASSERT_TRUE(rig.ended());
  EXPECT_EQ(rig.pastes(), (std::vector<std::string>{"First slow.", "Second quick."}));
  EXPECT_EQ(rig.texts(), (std::vector<std::string>{"First slow.", "Second quick."}));
  EXPECT_EQ(rig.clipboard.content(), "copied by the user");
}

TEST(DictationOrder, AFirstStuckPastTheOrderWaitLandsAfterTheSecond) {
  TwoRecordings rig;
  rig.app.timings.order_wait = 300ms;
  rig.stt.push_script(testing::final_text_script("First stuck."));
  rig.stt.push_script(testing::final_text_script("Second quick."));
  rig.stt.hold_final(0);

  rig.record();
  rig.record();
  // The second goes ahead once the order wait is over, the first still held at the service.
  ASSERT_TRUE(rig.pasted_count(1));
  EXPECT_EQ(rig.pastes(), std::vector<std::string>{"Second quick."});
  rig.stt.release_final(0);

  ASSERT_TRUE(rig.ended());
  EXPECT_EQ(rig.pastes(), (std::vector<std::string>{"Second quick.", "First stuck."}));
  // The newest row is the text that landed last.
  EXPECT_EQ(rig.texts(), (std::vector<std::string>{"Second quick.", "First stuck."}));
  EXPECT_EQ(rig.clipboard.content(), "copied by the user");
}

// A first recording that ends without text releases the second at once: with an order wait far
// longer than the test may take, the second still lands.
TEST(DictationOrder, AFirstWithoutTextHoldsNothing) {
  enum class First { cancelled, offline, empty };
  struct Row {
    const char* name;
    First first;
  };
  for (const Row& row : {Row{"cancelled", First::cancelled}, Row{"offline", First::offline}, Row{"no words", First::empty}}) {
    SCOPED_TRACE(row.name);
    TwoRecordings rig;
    rig.app.timings.order_wait = 60s;
    if (row.first == First::offline)
      rig.server.server.once("POST", "/api/dictation/app/session", json_reply(503, Json{{"error", "Unavailable"}}));
    if (row.first == First::empty)
      rig.stt.push_script({testing::send_at_end(testing::finished_message())});
    else if (row.first == First::cancelled)
      rig.stt.push_script(testing::final_text_script("Cancelled words."));
    rig.stt.push_script(testing::final_text_script("Second quick."));

    rig.record(row.first == First::cancelled, row.first != First::offline);
    if (row.first == First::offline) {
      // Queued once its audio has ended, the first stops whatever dictation records then.
      ASSERT_TRUE(eventually(
          [&] {
            const auto seen = rig.statuses();
            return std::find(seen.begin(), seen.end(), testing::status("offline", "saved")) != seen.end();
          },
          20s));
    }
    rig.record();
    ASSERT_TRUE(rig.pasted_count(1));
    ASSERT_TRUE(rig.ended());
    EXPECT_EQ(rig.pastes(), std::vector<std::string>{"Second quick."});
    EXPECT_EQ(rig.texts(), std::vector<std::string>{"Second quick."});
  }
}

}  // namespace
}  // namespace orvale
