#include "core/engine/pending_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <unistd.h>

#include "core/engine/offline_queue.h"
#include "core/engine/wav_header.h"
#include "core/stt/stt_stream.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

// Ids tried after a taken one before giving up; a clock stepped back by more than this reuses
// no id either: the recording then runs without a queue file.
constexpr std::int64_t kIdAttempts = 1000;

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void close_quietly(PendingWriter& writer) {
  if (writer.writer) (void)writer.writer->close();
  writer.writer.reset();
}

std::string id_text(std::int64_t ms) { return std::to_string(ms); }

}  // namespace

Result<BufferedFile> BufferedFile::create(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return fail(std::strerror(errno));
  if (std::setvbuf(file, nullptr, _IOFBF, kBufferSize) != 0) {
    std::fclose(file);
    return fail("cannot buffer " + path.string());
  }
  return BufferedFile(file);
}

Result<std::optional<BufferedFile>> BufferedFile::create_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<BufferedFile>();
    return fail(std::strerror(errno));
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return fail(error);
  }
  if (std::setvbuf(file, nullptr, _IOFBF, kBufferSize) != 0) {
    std::fclose(file);
    return fail("cannot buffer " + path.string());
  }
  return std::optional<BufferedFile>(BufferedFile(file));
}

bool BufferedFile::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  return std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
}

bool BufferedFile::flush() { return std::fflush(file_.get()) == 0; }

bool BufferedFile::close() {
  if (!file_) return true;
  const bool flushed = flush();
  return std::fclose(file_.release()) == 0 && flushed;
}

void write_recording_samples(PendingWriter& writer, const AudioChunk& chunk) {
  if (!writer.writer) return;
  if (!writer.writer->write(pcm_bytes(chunk))) writer.writer.reset();
  writer.samples += chunk.size();
}

PendingWriter create_pending_writer(const std::filesystem::path& data_dir, std::int64_t start_ms) {
  const auto dir = pending_dir(data_dir);
  for (std::int64_t attempt = 0; attempt < kIdAttempts && start_ms <= std::numeric_limits<std::int64_t>::max() - attempt;
       ++attempt) {
    const std::string id = id_text(start_ms + attempt);
    const auto path = dir / (id + ".pcm");
    std::error_code error;
    if (std::filesystem::exists(dir / (id + ".json"), error)) continue;  // a queued recording's id
    auto file = BufferedFile::create_new(path);
    if (!file) break;
    if (*file) return PendingWriter{id, path, std::move(**file), 0};
  }
  // No path: the .pcm of the start id may be another recording's, which finishing this writer
  // must neither read nor delete.
  return PendingWriter{id_text(start_ms), {}, std::nullopt, 0};
}

void discard_pending_audio(PendingWriter writer) {
  close_quietly(writer);
  remove_quietly(writer.path);
}

Status save_pending_meta(PendingWriter writer, const Meta& meta) {
  close_quietly(writer);
  if (writer.path.empty()) return fail("The recording has no queue file.");
  auto json_path = writer.path;
  json_path.replace_extension("json");
  return write_file_atomic(json_path, meta_to_json(meta));
}

bool pending_to_wav(PendingWriter& writer, const std::filesystem::path& wav) {
  close_quietly(writer);
  auto samples = read_file(writer.path);
  if (!samples) return false;
  // The header holds the length in 32 bits.
  if (samples->size() > std::numeric_limits<std::uint32_t>::max() - 36) return false;

  std::error_code error;
  std::filesystem::create_directories(wav.parent_path(), error);
  if (error) return false;
  auto file = BufferedFile::create(wav);
  if (!file) return false;
  const auto header = wav_header(static_cast<std::uint32_t>(samples->size()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples->data());
  const bool written = file->write(header) && file->write({bytes, samples->size()}) && file->close();
  if (written) remove_quietly(writer.path);
  return written;
}

}  // namespace orvale
