// Reading stored samples (a queued recording, a kept one) and replaying them into an audio
// channel.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/engine/offline_queue.h"

namespace orvale {

Result<std::string> read_stored_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Not blocking on a pipe put in its place; a link is refused (ELOOP), never followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail("too large");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) return bytes;
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return fail("too large");  // it grew
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void feed_stored_audio(std::vector<AudioChunk> chunks, AudioChannel& audio, Clock& clock,
                       std::chrono::milliseconds interval) {
  for (auto& chunk : chunks) {
    if (!audio.send(std::move(chunk))) return;  // the receiver is gone
    clock.sleep_for(interval);
  }
  audio.close();
}

std::vector<AudioChunk> split_stored_samples(std::string_view bytes) {
  std::vector<AudioChunk> chunks;
  const std::size_t samples = bytes.size() / 2;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t first = 0; first < samples; first += kStoredChunkSamples) {
    const std::size_t count = std::min(kStoredChunkSamples, samples - first);
    AudioChunk chunk(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 2 * (first + i);
      chunk[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)));
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

}  // namespace orvale
