#include "core/engine/pending_writer.h"

#include <cerrno>
#include <cstring>

#include "core/stt/stt_stream.h"

namespace orvale {

Result<BufferedFile> BufferedFile::create(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return fail(std::strerror(errno));
  if (std::setvbuf(file, nullptr, _IOFBF, kBufferSize) != 0) {
    std::fclose(file);
    return fail("cannot buffer " + path.string());
  }
  return BufferedFile(file);
}

bool BufferedFile::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  return std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool BufferedFile::flush() { return std::fflush(file_.get()) == 0; }

void write_recording_samples(PendingWriter& writer, const AudioChunk& chunk) {
  if (!writer.writer) return;
  if (!writer.writer->write(pcm_bytes(chunk))) writer.writer.reset();
  writer.samples += chunk.size();
}

}  // namespace orvale
