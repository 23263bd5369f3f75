// Feeds arbitrary bytes to the readers of stored samples: a queued recording's raw .pcm and a
// kept recording's WAV. Every sample must come back once, in order, in chunks of 3200 (the last
// one holding the rest), and a WAV's 44-byte header must never be read as samples.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/retry_commands.h"
#include "core/engine/offline_queue.h"

namespace {

[[noreturn]] void fault(const char* what, std::size_t detail) {
  std::fprintf(stderr, "%s: %zu\n", what, detail);
  std::abort();
}

// Checks that `chunks` are exactly the little-endian samples of `bytes`.
void check(const std::vector<orvale::AudioChunk>& chunks, std::string_view bytes) {
  const std::size_t samples = bytes.size() / 2;
  std::size_t at = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto& chunk = chunks[i];
    if (chunk.empty()) fault("an empty chunk", i);
    if (chunk.size() > orvale::kStoredChunkSamples) fault("a chunk over 3200 samples", chunk.size());
    if (i + 1 < chunks.size() && chunk.size() != orvale::kStoredChunkSamples) fault("a short chunk before the last", i);
    for (std::int16_t sample : chunk) {
      if (at >= samples) fault("more samples than bytes", at);
      const auto lo = static_cast<std::uint8_t>(bytes[2 * at]);
      const auto hi = static_cast<std::uint8_t>(bytes[2 * at + 1]);
      if (sample != static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)))) fault("a sample changed", at);
      ++at;
    }
  }
  if (at != samples) fault("samples were lost", samples - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(split_stored_samples(bytes), bytes);
  check(wav_chunks(bytes), bytes.size() > kWavHeaderBytes ? bytes.substr(kWavHeaderBytes) : std::string_view());
  return 0;
}
