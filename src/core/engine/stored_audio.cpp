// Replaying stored samples (a queued recording, a kept one) into an audio channel.
#include <cstring>

#include "core/engine/offline_queue.h"

namespace orvale {

// Sends one chunk per `interval` to pace stored audio like live capture. It closes the channel
// only after every chunk went out; when a send is refused it returns without closing.
void feed_stored_audio(std::vector<AudioChunk> chunks, AudioChannel& audio, Clock& clock,
                       std::chrono::milliseconds interval) {
  for (auto& chunk : chunks) {
    if (!audio.send(std::move(chunk))) return;  // the receiver is gone
    clock.sleep_for(interval);
  }
  audio.close();
}

// Reads the bytes as 16-bit little-endian samples, cut into chunks of kStoredChunkSamples with a
// shorter last one. A trailing odd byte is dropped: 5 bytes give 2 samples.
std::vector<AudioChunk> split_stored_samples(std::string_view bytes) {
  std::vector<AudioChunk> chunks;
  const std::size_t samples = bytes.size() / 2;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t first = 0; first < samples; first += kStoredChunkSamples) {
    const std::size_t count = std::min(kStoredChunkSamples, samples - first);
    AudioChunk chunk(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 2 * (first + i);
      // The low byte comes first; the unsigned value is then reinterpreted as a signed sample.
      chunk[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)));
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

}  // namespace orvale
