/*
 * Runs send_stt_audio against a fake socket that records each frame with the time it was sent. The
 * tests check how chunks from an AudioChannel become binary frames, how an empty text frame ends
 * the stream, and when keep-alive text frames go out during silence. In the timing tests the
 * sender runs on its own thread, so the fake guards its record with a mutex and wakes waiters
 * through a condition variable. Closing the channel lets the sender finish.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/stt/stt_stream.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Records what the sender writes; can be told to fail binary frames.
class RecordingSocket final : public SttSocket {
 public:
  // One recorded frame holds whether it went as text, its bytes, and the steady-clock time of the
  // send, which the tests use to measure gaps.
  struct Sent {
    bool text;
    std::string payload;
    steady::time_point at;
  };

  Status send_text(std::string_view text) override { return add(true, std::string(text)); }
  Status send_binary(std::span<const std::uint8_t> bytes) override {
    // After fail_binary, every binary send fails before anything is recorded, so a test can check
    // that nothing follows the failure.
    if (fail_binary_) return fail("broken pipe");
    return add(false, std::string(bytes.begin(), bytes.end()));
  }
  Result<SttFrame> read() override { return fail("not used"); }
  // Keeps the last limit the sender set, so tests can check the bound on the wait for the final
  // answer.
  void limit_remaining(std::chrono::milliseconds limit) override {
    std::lock_guard lock(mutex_);
    limit_ = limit;
  }

  void fail_binary() { fail_binary_ = true; }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::optional<std::chrono::milliseconds> limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
  }
  // Waits until at least n frames are recorded. It gives up after ten seconds and returns false,
  // so a hung sender fails the test instead of stalling it.
  bool wait_for_count(std::size_t n) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return sent_.size() >= n; });
  }

 private:
  Status add(bool text, std::string payload) {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back({text, std::move(payload), steady::now()});
    }
    changed_.notify_all();
    return {};
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Sent> sent_;
  std::optional<std::chrono::milliseconds> limit_;
  // Atomic because the test thread sets it while the sender thread may read it without the mutex.
  std::atomic<bool> fail_binary_{false};
};

TEST(SttSender, ChunksBecomeLittleEndianFramesThenTheEndFrame) {
  RecordingSocket socket;
  AudioChannel audio;
  audio.send({1, -2, 32767, -32768});
  audio.send({});
  audio.send({0x1234});
  audio.close();
  send_stt_audio(socket, audio, 15s, 60s);

  auto sent = socket.sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_FALSE(sent[0].text);
  EXPECT_EQ(sent[0].payload, std::string("\x01\x00\xfe\xff\xff\x7f\x00\x80", 8));
  EXPECT_FALSE(sent[1].text);  // an empty chunk is still one frame
  EXPECT_EQ(sent[1].payload, "");
  // The sample 0x1234 is sent as bytes 34 12, low byte first.
  EXPECT_EQ(sent[2].payload, std::string("\x34\x12", 2));
  EXPECT_TRUE(sent[3].text);
  EXPECT_EQ(sent[3].payload, "");
  EXPECT_EQ(socket.limit(), 60s);  // the wait for the last answer is bounded from here on
}

TEST(SttSender, KeepAliveAfterSilenceAndAgainWhileItLasts) {
  constexpr auto kInterval = 120ms;
  RecordingSocket socket;
  AudioChannel audio;
  const auto started = steady::now();  // before the sender can start waiting
  std::thread sender([&] { send_stt_audio(socket, audio, kInterval, 60s); });
  // Three frames sent during pure silence show that the keep-alive repeats rather than firing
  // once.
  ASSERT_TRUE(socket.wait_for_count(3));
  audio.close();
  sender.join();

  auto sent = socket.sent();
  ASSERT_GE(sent.size(), 4u);
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_TRUE(sent[i].text);
    EXPECT_EQ(sent[i].payload, R"({"type":"keepalive"})");
    EXPECT_EQ(sent[i].payload.size(), 20u);
    // The first gap is measured from a time taken before the thread started, so every gap must be
    // at least one interval.
    EXPECT_GE(sent[i].at - (i == 0 ? started : sent[i - 1].at), kInterval);
  }
  EXPECT_EQ(sent.back().payload, "");
}

TEST(SttSender, AChunkRestartsTheKeepAliveWait) {
  constexpr auto kInterval = 300ms;
  RecordingSocket socket;
  AudioChannel audio;
  std::thread sender([&] { send_stt_audio(socket, audio, kInterval, 60s); });
  ASSERT_TRUE(socket.wait_for_count(1));
  const auto first_keep_alive = socket.sent()[0].at;
  // Late in the next interval, as a chunk after 14 of 15 seconds would be.
  std::this_thread::sleep_until(first_keep_alive + kInterval * 2 / 3);
  audio.send({7});
  ASSERT_TRUE(socket.wait_for_count(3));
  audio.close();
  sender.join();

  auto sent = socket.sent();
  ASSERT_FALSE(sent[1].text);
  ASSERT_EQ(sent[2].payload, R"({"type":"keepalive"})");
  EXPECT_GE(sent[2].at - sent[1].at, kInterval);  // counted from the chunk...
  EXPECT_GE(sent[2].at - first_keep_alive, kInterval * 5 / 3);  // ...not from the keep-alive before it
}

TEST(SttSender, AFailedSendEndsTheSenderAndRefusesFurtherAudio) {
  RecordingSocket socket;
  socket.fail_binary();
  AudioChannel audio;
  audio.send({1});
  audio.send({2});
  send_stt_audio(socket, audio, 15s, 5s);
  EXPECT_TRUE(socket.sent().empty());  // no end frame after a failure
  // After the failure the channel no longer accepts chunks, so the producer learns that the stream
  // is gone.
  EXPECT_FALSE(audio.send({3}));
  // The limit on the final wait is set on the failure path too.
  EXPECT_EQ(socket.limit(), 5s);
}

}  // namespace
}  // namespace orvale
