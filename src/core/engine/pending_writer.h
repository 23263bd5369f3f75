#pragma once
// The raw sample file of a recording in progress (pending/<id>.pcm) and how chunks reach it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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
  // Takes over `file`, open for writing, behind the same buffer; null gives an error.
  static Result<BufferedFile> adopt(std::FILE* file);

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
  std::uint64_t samples = 0;          // every sample of the recording, stored or not
  std::string error;                  // why the samples are not all stored ("" while they are)

  // True when every sample so far is in the file.
  bool complete() const { return error.empty(); }
};

// Writes out the buffer and closes the file; a failure goes to `error`. Every finishing
// operation below starts with it, so a caller that must know whether the file holds all the
// samples calls it first.
void close_pending_file(PendingWriter& writer);

// Creates a queue file that must not exist yet: nothing when the name is taken, the system's
// error words on failure (BufferedFile::create_new unless a test puts a failing file here).
using QueueFileCreator = std::function<Result<std::optional<BufferedFile>>(const std::filesystem::path&)>;

// Appends `chunk` as 16-bit little-endian samples and counts it. A failed write closes the file
// (the buffer gets one more try), leaves the writer without one and keeps the system's words for
// it in `error`; later chunks are still counted, so the recording keeps its length. The audio
// still goes to the service.
void write_recording_samples(PendingWriter& writer, const AudioChunk& chunk);

struct Meta;

// Opens pending/<id>.pcm (creating the folder) for a recording starting at `start_ms`, created
// exclusively: when that id is taken (its .pcm or .json exists, say after the clock stepped
// back, or `stored` says a history row holds it), the next millisecond is tried. The writer has
// no file when none could be created (`error` says why); its id is then that of `start_ms` and
// its path is empty, so finishing it touches no file.
PendingWriter create_pending_writer(const std::filesystem::path& data_dir, std::int64_t start_ms,
                                    const std::function<bool(std::string_view id)>& stored = {},
                                    const QueueFileCreator& create = {});

// pending/<id>.info: what a recording is (kind, app, category, as a Meta), written whole when it
// starts so that a recording cut short by the end of the program is queued as what it was. Gone
// once the recording is finished by one of the operations below. Errors ignored: without it the
// recording is queued as a dictation.
void save_start_record(const PendingWriter& writer, const Meta& start);
std::filesystem::path start_record_path(const std::filesystem::path& pcm);

// Closes the file and deletes the .pcm and its start record; errors ignored.
void discard_pending_audio(PendingWriter writer);
// Closes the file, keeps the .pcm and writes `meta` whole (atomically) as pending/<id>.json, then
// drops the start record. The write's error text on failure (also for a writer without a path);
// the .pcm is kept either way, so the caller can report the error without losing the audio.
Status save_pending_meta(PendingWriter writer, const Meta& meta);
// Closes the file and writes the WAV (44-byte header, then the samples), creating its folder.
// Deletes the .pcm (and the start record) only when the WAV was written completely, and returns
// whether it was; on failure the .pcm stays, so the writer can still be queued
// (save_pending_meta) or discarded.
bool pending_to_wav(PendingWriter& writer, const std::filesystem::path& wav);

}  // namespace orvale
