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

std::string id_text(std::int64_t ms) { return std::to_string(ms); }

// Wraps a descriptor open for writing in a stream behind the 8 KB buffer; closes it on failure.
Result<BufferedFile> buffered(int fd, const std::filesystem::path& path) {
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return fail(error);
  }
  auto adopted = BufferedFile::adopt(file);
  if (!adopted) return fail("cannot buffer " + path.string());
  return adopted;
}

}  // namespace

Result<BufferedFile> BufferedFile::adopt(std::FILE* file) {
  if (!file) return fail("no file");
  if (std::setvbuf(file, nullptr, _IOFBF, kBufferSize) != 0) {
    std::fclose(file);
    return fail("cannot buffer the file");
  }
  return BufferedFile(file);
}

Result<BufferedFile> BufferedFile::create(const std::filesystem::path& path) {
  // A link in its place is not followed: the file is never written through it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::strerror(errno));
  return buffered(fd, path);
}

Result<std::optional<BufferedFile>> BufferedFile::create_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<BufferedFile>();
    return fail(std::strerror(errno));
  }
  auto file = buffered(fd, path);
  if (!file) return file.error();
  return std::optional<BufferedFile>(std::move(file).value());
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

void close_pending_file(PendingWriter& writer) {
  if (!writer.writer) return;
  const bool closed = writer.writer->close();
  const int failure = errno;
  writer.writer.reset();
  if (!closed && writer.error.empty()) writer.error = std::strerror(failure);
}

void write_recording_samples(PendingWriter& writer, const AudioChunk& chunk) {
  writer.samples += chunk.size();
  if (!writer.writer) return;
  if (writer.writer->write(pcm_bytes(chunk))) return;
  const int failure = errno;
  close_pending_file(writer);  // the buffer gets one more try
  if (writer.error.empty()) writer.error = std::strerror(failure);
}

PendingWriter create_pending_writer(const std::filesystem::path& data_dir, std::int64_t start_ms,
                                    const std::function<bool(std::string_view id)>& stored,
                                    const QueueFileCreator& create) {
  const auto dir = pending_dir(data_dir);
  std::string error = "no free recording id";
  for (std::int64_t attempt = 0; attempt < kIdAttempts && start_ms <= std::numeric_limits<std::int64_t>::max() - attempt;
       ++attempt) {
    const std::string id = id_text(start_ms + attempt);
    const auto path = dir / (id + ".pcm");
    if (name_taken(dir / (id + ".json"))) continue;  // a queued recording's id
    if (stored && stored(id)) continue;           // a recording the history already holds
    auto file = create ? create(path) : BufferedFile::create_new(path);
    if (!file) {
      error = file.message();
      break;
    }
    if (*file) return PendingWriter{id, path, std::move(**file), 0, {}};
  }
  // No path: the .pcm of the start id may be another recording's, which finishing this writer
  // must neither read nor delete.
  return PendingWriter{id_text(start_ms), {}, std::nullopt, 0, std::move(error)};
}

std::filesystem::path start_record_path(const std::filesystem::path& pcm) {
  auto path = pcm;
  path.replace_extension("info");
  return path;
}

void save_start_record(const PendingWriter& writer, const Meta& start) {
  if (writer.path.empty()) return;
  const auto path = start_record_path(writer.path);
  remove_quietly(path);  // a stale one, or a link, is not written through
  (void)write_file_atomic(path, meta_to_json(start));
}

void discard_pending_audio(PendingWriter writer) {
  close_pending_file(writer);
  if (writer.path.empty()) return;
  remove_quietly(writer.path);
  remove_quietly(start_record_path(writer.path));
}

Status save_pending_meta(PendingWriter writer, const Meta& meta) {
  close_pending_file(writer);
  if (writer.path.empty()) return fail(writer.error.empty() ? "The recording has no queue file." : writer.error);
  auto json_path = writer.path;
  json_path.replace_extension("json");
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(json_path, error)))
    remove_quietly(json_path);  // never written through
  if (auto saved = write_file_atomic(json_path, meta_to_json(meta)); !saved) return saved;
  remove_quietly(start_record_path(writer.path));
  return {};
}

bool pending_to_wav(PendingWriter& writer, const std::filesystem::path& wav) {
  close_pending_file(writer);
  if (writer.path.empty()) return false;
  auto samples = read_stored_file(writer.path);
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
  if (written) {
    remove_quietly(writer.path);
    remove_quietly(start_record_path(writer.path));
  }
  return written;
}

}  // namespace orvale
