#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/stt/stt_stream.h"
#include "fakes/recording_event_sink.h"
#include "support/stt_standin.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::SttReceivedFrame;
using testing::SttStandin;
using testing::SttStep;
using FrameKind = SttReceivedFrame::Kind;

class SttStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { audio->close(); }

  SttStreamRequest request(bool live = false, bool diarize = false) {
    SttStreamRequest r;
    r.api_key = "stt-key";
    r.model = "stt-rt-v3";
    r.languages = {"en"};
    // Every request carries the prefix "P ", which is why live transcript events below begin with
    // "P " while the returned text does not.
    r.prefix = "P ";
    r.live = live;
    r.diarize = diarize;
    return r;
  }

  Task<Result<std::string>> start(SttStreamRequest r) { return start(std::move(r), standin.endpoint()); }

  Task<Result<std::string>> start(SttStreamRequest r, SttEndpoint endpoint) {
    // Timings and the audio pointer are captured at call time, so assigning new ones in the
    // fixture afterwards does not reach a running stream; runtime and events are reached through
    // this.
    return runtime.spawn([this, r = std::move(r), endpoint = std::move(endpoint), timings = timings, audio = audio] {
      return run_stt_stream(SttContext{endpoint, timings, runtime, events}, r, audio);
    });
  }

  // Ends the audio and waits for the stream's result.
  Result<std::string> finish(Task<Result<std::string>>& task) {
    // Closing the channel is what makes the stream send the end of audio and then wait for the
    // service to finish.
    audio->close();
    if (!task.wait_for(30s)) return fail("the stream did not end");
    return task.get();
  }

  std::vector<std::string> transcripts() const {
    std::vector<std::string> texts;
    for (const auto& payload : events.payloads("transcript")) texts.push_back(payload.get<std::string>());
    return texts;
  }

  fakes::RecordingEventSink events;
  SttStandin standin{"stt-key"};
  SttTimings timings;
  // Declared after the stand-in so that every task has ended before it goes.
  Runtime runtime;
  // Shared with the spawned stream; rows replace it because a closed channel ends every later
  // stream at once.
  std::shared_ptr<AudioChannel> audio = std::make_shared<AudioChannel>();
};

TEST_F(SttStreamTest, ConfigurationFrameOnTheWire) {
  struct Row {
    const char* name;
    std::vector<std::string> languages;
    std::vector<std::string> terms;
    bool diarize;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"without context", {"en", "de"}, {}, false,
       R"({"audio_format":"pcm_s16le","enable_endpoint_detection":false,"enable_speaker_diarization":false,)"
       R"("language_hints":["en","de"],"model":"stt-rt-v3","num_channels":1,"sample_rate":16000})"},
      {"with context and no languages", {}, {"Orvale", "PostgreSQL"}, false,
       R"({"audio_format":"pcm_s16le","context":{"terms":["Orvale","PostgreSQL"]},"enable_endpoint_detection":false,)"
       R"("enable_speaker_diarization":false,"language_hints":[],"model":"stt-rt-v3","num_channels":1,"sample_rate":16000})"},
      {"meeting", {"en"}, {"Orvale"}, true,
       R"({"audio_format":"pcm_s16le","context":{"terms":["Orvale"]},"enable_endpoint_detection":false,)"
       R"("enable_speaker_diarization":true,"language_hints":["en"],"model":"stt-rt-v3","num_channels":1,"sample_rate":16000})"},
  };
  // Each row opens one more connection, so row i is connection i and plays the script queued in
  // that row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    standin.push_script(testing::final_text_script("ok"));
    audio = std::make_shared<AudioChannel>();
    auto r = request(false, row.diarize);
    r.languages = row.languages;
    r.terms = row.terms;
    auto task = start(r);
    auto result = finish(task);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(*result, "ok");
    auto connection = standin.connections().at(i);
    EXPECT_EQ(connection.authorization, "Bearer stt-key");
    EXPECT_EQ(connection.target, "/transcribe-websocket");
    ASSERT_FALSE(connection.frames.empty());
    EXPECT_EQ(connection.frames[0].kind, FrameKind::text);
    // The expected frames have keys in sorted order, include "context" only when terms are given,
    // keep "language_hints" even when empty, and set endpoint detection off in every row.
    EXPECT_EQ(connection.frames[0].payload, row.expected);
  }
}

TEST_F(SttStreamTest, ConfigurationGoesFirstEvenWithAudioQueuedBeforeTheConnection) {
  standin.push_script(testing::final_text_script("done"));
  // Sent before start(), so three chunks are already waiting when the connection opens; the
  // configuration frame must still go first.
  const std::vector<AudioChunk> chunks = {{1, 2, 3}, {-1}, {256, -256}};
  for (const auto& chunk : chunks) audio->send(chunk);
  auto task = start(request());
  auto result = finish(task);
  ASSERT_TRUE(result.ok()) << result.message();

  auto frames = standin.connections().at(0).frames;
  // Configuration, the three chunks in order, and the empty text frame that ends the audio.
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0].kind, FrameKind::text);
  EXPECT_NE(frames[0].payload.find("\"audio_format\""), std::string::npos);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(frames[1 + i].kind, FrameKind::binary);
    auto bytes = pcm_bytes(chunks[i]);
    EXPECT_EQ(frames[1 + i].payload, std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(frames[4].kind, FrameKind::text);
  EXPECT_EQ(frames[4].payload, "");
}

// Stored audio comes in large chunks: each still goes out as exactly one binary frame.
TEST_F(SttStreamTest, EveryChunkIsOneFrameHoweverLarge) {
  standin.push_script(testing::final_text_script("long"));
  // The sizes straddle 2048 samples and reach 160000, so splitting any payload would show as
  // wire_frames above 1.
  const std::vector<std::size_t> sizes = {1, 2'048, 2'049, 16'000, 160'000};
  std::vector<AudioChunk> chunks;
  for (std::size_t size : sizes) {
    AudioChunk chunk(size);
    // The product wraps into varied sample values, so a shifted or reordered payload cannot
    // compare equal.
    for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<std::int16_t>(i * 7919);
    audio->send(chunk);
    chunks.push_back(std::move(chunk));
  }
  auto task = start(request());
  auto result = finish(task);
  ASSERT_TRUE(result.ok()) << result.message();

  auto frames = standin.connections().at(0).frames;
  ASSERT_EQ(frames.size(), chunks.size() + 2);  // configuration, the chunks, end of audio
  for (const auto& frame : frames) EXPECT_EQ(frame.wire_frames, 1u) << frame.payload.size() << " bytes";
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(frames[1 + i].kind, FrameKind::binary);
    auto bytes = pcm_bytes(chunks[i]);
    EXPECT_EQ(frames[1 + i].payload, std::string(bytes.begin(), bytes.end()));
  }
}

TEST_F(SttStreamTest, KeepAliveAfterSilenceIsRestartedByAChunk) {
  constexpr auto kInterval = 250ms;
  timings.keep_alive = kInterval;
  standin.push_script(testing::final_text_script("kept"));
  auto task = start(request());
  const std::string keep_alive = R"({"type":"keepalive"})";
  // keep_alives(n) builds a predicate that holds once the first connection has at least n
  // keep-alive text frames.
  auto keep_alives = [&](std::size_t n) {
    return [&, n](const auto& c) { return !c.empty() && c[0].count(FrameKind::text, keep_alive) >= n; };
  };
  ASSERT_TRUE(standin.wait_for(keep_alives(1)));
  // The newest frame when the predicate first holds is that first keep-alive.
  const auto first = standin.connections()[0].frames.back().at;
  // Late in the next interval: the next keep-alive is due one interval after this chunk.
  std::this_thread::sleep_until(first + kInterval * 2 / 3);
  audio->send({42});
  ASSERT_TRUE(standin.wait_for(keep_alives(2)));
  auto result = finish(task);
  ASSERT_TRUE(result.ok()) << result.message();

  auto frames = standin.connections()[0].frames;
  ASSERT_EQ(frames.size(), 5u);  // configuration, keep-alive, chunk, keep-alive, end of audio
  EXPECT_EQ(frames[1].payload, keep_alive);
  EXPECT_EQ(frames[2].kind, FrameKind::binary);
  EXPECT_EQ(frames[3].payload, keep_alive);
  EXPECT_GE(frames[3].at - frames[1].at, kInterval * 5 / 3);
  EXPECT_EQ(frames[4].payload, "");
}

TEST_F(SttStreamTest, EndOfAudioIsOneEmptyTextFrameAndNoCloseFrame) {
  standin.push_script(testing::final_text_script("fine"));
  audio->send({5, 6});
  auto task = start(request());
  auto result = finish(task);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(*result, "fine");

  // Waits until connection 0 has been ended from the client side, so the frame list below is
  // complete.
  ASSERT_TRUE(standin.wait_ended(0));  // released by the client
  auto connection = standin.connections()[0];
  EXPECT_EQ(connection.count(FrameKind::text, ""), 1u);
  for (const auto& frame : connection.frames) EXPECT_NE(frame.kind, FrameKind::close);
}

TEST_F(SttStreamTest, RunningTextWhileLive) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "not live");
    events.clear();
    audio = std::make_shared<AudioChannel>();
    // Final A and B, then a non-final C, then a message with no tokens, then the finished message.
    standin.push_script({testing::send_at_end(testing::tokens_message({{"A", true}, {"B", true}})),
                         testing::send_at_end(testing::tokens_message({{"C", false}})),
                         testing::send_at_end(R"({"tokens":[]})"), testing::send_at_end(testing::finished_message())});
    auto task = start(request(live));
    auto result = finish(task);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(*result, "AB");
    if (live)
      EXPECT_EQ(transcripts(), (std::vector<std::string>{"P AB", "P ABC", "P AB", "P AB"}));
    else
      EXPECT_TRUE(transcripts().empty());
  }
}

TEST_F(SttStreamTest, ResultOfScriptedAnswers) {
  using testing::send_at_end;
  using testing::tokens_message;
  struct Row {
    const char* name;
    bool diarize;
    testing::SttScript script;
    bool ok;
    std::string expected;  // the text, or the error
  };
  // Successful rows must match exactly: "<end>" is dropped while "<" is kept, speakers are grouped
  // with a blank line between them, a speaker given as the string "2" joins speaker 2, only a
  // finished value of exactly true ends the stream, and surrounding white space is trimmed.
  // Failing rows are matched by prefix.
  const std::vector<Row> rows = {
      {"angle-bracket tokens", false,
       {send_at_end(tokens_message({{"Hi", true}, {"<end>", true}, {"<", true}})), send_at_end(testing::finished_message())},
       true, "Hi<"},
      {"speakers 1, 1, 2", true,
       {send_at_end(R"({"tokens":[{"text":"Hello","is_final":true,"speaker":1},)"
                    R"({"text":" there","is_final":true,"speaker":1},{"text":"Hi","is_final":true,"speaker":2}]})"),
        send_at_end(testing::finished_message())},
       true, "Speaker 1: Hello there\n\nSpeaker 2: Hi"},
      {"speaker \"2\" equals speaker 2", true,
       {send_at_end(R"({"tokens":[{"text":"a","is_final":true,"speaker":"2"},{"text":"b","is_final":true,"speaker":2}]})"),
        send_at_end(testing::finished_message())},
       true, "Speaker 2: ab"},
      {"error message after text", false,
       {send_at_end(tokens_message({{"A", true}})), send_at_end(R"({"error_message":"Audio too long","error_code":400})"),
        send_at_end(testing::finished_message())},
       false, "Speech service: Audio too long"},
      {"finished not exactly true", false,
       {send_at_end(tokens_message({{"A", true}})), send_at_end(R"({"finished":"true"})"),
        send_at_end(tokens_message({{"B", true}})), send_at_end(R"({"finished":1})"),
        send_at_end(tokens_message({{"C", true}})), send_at_end(R"({"finished":false})"),
        send_at_end(tokens_message({{"D", true}})), send_at_end(testing::finished_message())},
       true, "ABCD"},
      {"close frame before finished keeps the text so far", false,
       {send_at_end(tokens_message({{" A ", true}, {"b", false}})), testing::close_at_end()}, true, "A"},
      {"close frame 1011 before finished fails", false,
       {send_at_end(tokens_message({{"A", true}})), testing::close_at_end(1011)}, false,
       "The speech service closed the connection (1011)."},
      {"close frame 1001 without any text fails", false, {testing::close_at_end(1001)}, false,
       "The speech service closed the connection (1001)."},
      {"close frame without a code fails", false, {testing::close_at_end(0)}, false,
       "The speech service closed the connection (no code)."},
      {"dropped connection before finished fails", false,
       {send_at_end(tokens_message({{"A", true}})), testing::drop_at(SttStep::When::end_of_audio)}, false,
       "Speech service connection lost"},
      {"dropped right after the configuration fails", false, {testing::drop_at(SttStep::When::config)}, false,
       "Speech service connection lost"},
      {"white space trimmed", false,
       {send_at_end(tokens_message({{"\u00a0 hello\n", true}})), send_at_end(testing::finished_message())}, true, "hello"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    audio = std::make_shared<AudioChannel>();
    standin.push_script(row.script);
    // Every row has audio queued before it starts, the same chunk each time.
    audio->send({1, 2});
    auto task = start(request(false, row.diarize));
    auto result = finish(task);
    ASSERT_EQ(result.ok(), row.ok) << (result.ok() ? *result : result.message());
    if (row.ok)
      EXPECT_EQ(*result, row.expected);
    else
      EXPECT_EQ(result.message().rfind(row.expected, 0), 0u) << result.message();
  }
}

// Sets an environment variable for the life of the object (no other thread reads it meanwhile).
class ScopedEnv {
 public:
  // The name pointer is kept, so it must outlive the object, as a string literal does; the
  // destructor removes the variable whatever value it had before.
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The system's roots are trusted besides the extra certificate (the real service has a public
// one). Here the system's root file is the stand-in's certificate, and no extra one is set.
TEST_F(SttStreamTest, SystemRootsAreTrusted) {
  ScopedEnv roots("SSL_CERT_FILE", standin.ca_file());
  standin.push_script(testing::final_text_script("trusted"));
  SttEndpoint endpoint = standin.endpoint();
  endpoint.ca_file.clear();
  auto task = start(request(), endpoint);
  auto result = finish(task);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(*result, "trusted");
}

TEST_F(SttStreamTest, ServiceThatNeverAnswersIsBounded) {
  timings.finish = 300ms;
  auto task = start(request());  // the default script answers nothing, but the connection stays up
  // Waits for the configuration frame, so the 300 ms limit is met after the connection is set up
  // rather than during it.
  ASSERT_TRUE(standin.wait_for([](const auto& c) { return !c.empty() && !c[0].frames.empty(); }));
  auto result = finish(task);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "The speech service did not finish in time.");
}

TEST_F(SttStreamTest, DeadConnectionIsNoticedWhileAudioStillFlows) {
  timings.idle = 400ms;
  standin.push_script({testing::freeze_at(SttStep::When::config)});  // no reads, so no pongs either
  auto task = start(request());
  // The audio channel stays open: only the dead connection can end the stream.
  ASSERT_TRUE(task.wait_for(20s));
  auto result = task.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "The speech service stopped answering.");
}

TEST_F(SttStreamTest, ConnectionSetUpIsBounded) {
  // A port that takes the TCP connection but never answers the TLS handshake.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // The connect limit of 300 ms has to cover the TLS handshake, since the message names TLS.
  timings.connect = 300ms;
  SttEndpoint endpoint = standin.endpoint();
  endpoint.port = std::to_string(ntohs(address.sin_port));
  auto task = start(request(), endpoint);
  ASSERT_TRUE(task.wait_for(20s));
  auto result = task.get();
  ::close(listener);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "The speech service did not answer in time (TLS).");
  // After a failed stream the channel refuses audio, so a producer learns the stream is gone.
  EXPECT_FALSE(audio->send({1}));  // nobody will take audio any more
}

TEST_F(SttStreamTest, RefusedBeforeAnyAudio) {
  struct Row {
    const char* name;
    std::string key;
    bool trusted;
    std::size_t connections;
    bool upgraded;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"wrong key", "other-key", true, 1, false, "Speech service connection failed (upgrade)"},
      {"key that is no header value", "k\r\nX-Injected: 1", true, 0, false, "The speech service key cannot be sent."},
      {"untrusted certificate", "stt-key", false, 1, false, "Speech service connection failed (TLS)"},
  };
  std::size_t seen = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    audio = std::make_shared<AudioChannel>();
    auto r = request();
    r.api_key = row.key;
    SttEndpoint endpoint = standin.endpoint();
    if (!row.trusted) endpoint.ca_file.clear();
    auto task = start(r, endpoint);
    ASSERT_TRUE(task.wait_for(20s));
    auto result = task.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message().rfind(row.error, 0), 0u) << result.message();
    EXPECT_FALSE(audio->send({1}));
    seen += row.connections;
    // Waits until the count matches and the newest connection has ended, so its upgraded flag,
    // frames and authorization are final; with seen still 0 no connection is expected.
    ASSERT_TRUE(standin.wait_for([&](const auto& c) { return c.size() == seen && (seen == 0 || c.back().ended); }));
    if (row.connections) {
      auto connection = standin.connections().back();
      EXPECT_EQ(connection.upgraded, row.upgraded);
      // A refusal happens before any audio, so not even the configuration frame is recorded.
      EXPECT_TRUE(connection.frames.empty());
      if (row.trusted) {
        EXPECT_EQ(connection.authorization, "Bearer " + row.key);
      }
    }
  }
}

}  // namespace
}  // namespace orvale
