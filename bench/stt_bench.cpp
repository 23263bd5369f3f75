// The speech client's own overhead at the end of a dictation: from the end of audio to the
// returned text, against a local stand-in that answers at once.

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/stt/stt_stream.h"
#include "fakes/recording_event_sink.h"
#include "support/stt_standin.h"

namespace orvale {
namespace {

void BM_EndOfAudioToText(benchmark::State& state) {
  fakes::RecordingEventSink events;
  testing::SttStandin standin("bench-key");
  standin.set_default_script(testing::final_text_script("the quick brown fox jumps over the lazy dog"));
  Runtime runtime;
  SttContext context{standin.endpoint(), SttTimings{}, runtime, events};
  SttStreamRequest request;
  request.api_key = "bench-key";
  request.model = "bench";
  request.live = true;
  const AudioChunk chunk(1'600, 300);  // 100 ms, as the capture delivers it

  std::size_t streams = 0;
  for (auto _ : state) {
    ++streams;
    auto audio = std::make_shared<AudioChannel>();
    auto stream = runtime.spawn([&, audio] { return run_stt_stream(context, request, audio); });
    for (int i = 0; i < 20; ++i) audio->send(chunk);
    // Wait until the audio is on the wire, so that only the end is measured.
    standin.wait_for([&](const auto& c) { return c.size() == streams && c.back().frames.size() == 21; });
    const auto start = std::chrono::steady_clock::now();
    audio->close();
    auto text = stream.get();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!text || text->empty()) state.SkipWithError("the stream failed");
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}
BENCHMARK(BM_EndOfAudioToText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace orvale
