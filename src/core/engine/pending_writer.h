#pragma once
// The raw sample file of a recording in progress (pending/<id>.pcm) and how chunks reach it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/audio/audio_chunk.h"
#include "core/util/result.h"

namespace orvale {

// A file open for writing behind an 8 KB buffer; flushed and closed when it goes.
class BufferedFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Creates or truncates `path` (mode 0666 before the umask). Fails with the system's error text.
  static Result<BufferedFile> create(const std::filesystem::path& path);
  // Creates `path`, which must not exist yet (mode 0666 before the umask). Nothing when it
  // exists; the system's error text on any other failure.
  static Result<std::optional<BufferedFile>> create_new(const std::filesystem::path& path);

  // Appends `bytes`; the buffer is written out whenever it fills. False on a write error.
  bool write(std::span<const std::uint8_t> bytes);
  // Writes out the buffer. False on a write error.
  bool flush();
  // Writes out the buffer and closes the file. False when either failed.
  bool close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  explicit BufferedFile(std::FILE* file) : file_(file) {}
  std::unique_ptr<std::FILE, Closer> file_;
};

struct PendingWriter {
  std::string id;                     // the recording id: its start in ms since the epoch
  std::filesystem::path path;         // data_dir/pending/<id>.pcm; empty when none could be created
  std::optional<BufferedFile> writer; // absent when the file could not be opened or a write failed
  std::uint64_t samples = 0;          // samples handed over while the file was there
};

// Appends `chunk` as 16-bit little-endian samples. Without a file nothing is written or counted.
// A failed write closes the file (the buffer gets one more try) and leaves the writer without
// one; that chunk is still counted. Errors are not reported: the audio still goes to the service.
void write_recording_samples(PendingWriter& writer, const AudioChunk& chunk);

struct Meta;

// Opens pending/<id>.pcm (creating the folder) for a recording starting at `start_ms`, created
// exclusively: when that id is taken (its .pcm or .json exists, say after the clock stepped
// back), the next millisecond is tried. The writer has no file when none could be created; its
// id is then that of `start_ms` and its path is empty, so finishing it touches no file.
PendingWriter create_pending_writer(const std::filesystem::path& data_dir, std::int64_t start_ms);

// Closes the file and deletes the .pcm; errors ignored.
void discard_pending_audio(PendingWriter writer);
// Closes the file, keeps the .pcm and writes `meta` whole (atomically) as pending/<id>.json. The
// write's error text on failure (also for a writer without a path); the .pcm is kept either way, so the caller can report the error
// without losing the audio.
Status save_pending_meta(PendingWriter writer, const Meta& meta);
// Closes the file and writes the WAV (44-byte header, then the samples), creating its folder.
// Deletes the .pcm only when the WAV was written completely, and returns whether it was; on
// failure the .pcm stays, so the writer can still be queued (save_pending_meta) or discarded.
bool pending_to_wav(PendingWriter& writer, const std::filesystem::path& wav);

}  // namespace orvale
