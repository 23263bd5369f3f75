#pragma once
// The offline queue (pending/<id>.pcm with its pending/<id>.json), kept recordings
// (recordings/<row id>.wav) and the recovery of queued recordings.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app.h"
#include "core/audio/audio_chunk.h"
#include "core/engine/pending_writer.h"
#include "core/engine/queue_meta.h"
#include "core/util/file_io.h"
#include "core/util/result.h"

namespace orvale {

// data_dir/recordings/<row id>.wav; creates nothing.
std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t row_id);
// data_dir/pending, created when missing (errors ignored).
std::filesystem::path pending_dir(const std::filesystem::path& data_dir);

// True when `id` can name queue files: not empty, not "." or "..", no '/', '\\' or NUL.
bool is_plain_id(std::string_view id);

// A queue record is a few hundred bytes; anything past this is not one.
inline constexpr std::size_t kMaxMetaBytes = 16 * 1024;

// Keeps the recording as the row's WAV and sets the row's `audio` flag when `row_id` > 0, both
// flags are on and the queue file holds the whole recording; otherwise, or when the WAV cannot be
// written, deletes the .pcm. Returns whether a WAV was kept.
bool keep_recording(AppState& state, PendingWriter writer, std::int64_t row_id, bool save_history,
                    bool keep_audio);

// Tidies the queue folder at start-up, before the first recovery and before any recording (the
// .pcm of a running recording has no .json either):
// - a .json that cannot be read as its own Meta (not a regular file, over kMaxMetaBytes,
//   unparsable, another id) is moved aside as <name>.broken (kept, never listed);
// - every regular .pcm left without a .json (the program stopped during its recording) gets a
//   Meta (created = its id, seconds from its size) as what its start record says it was: a
//   meeting, or a dictation with its app and category (an unreadable or missing record gives a
//   dictation with app "" and category "other"); a transform's .pcm is deleted, as a transform
//   is never queued;
// - start records whose recording is queued or gone are deleted.
// Links and other non-regular .pcm entries are left alone. A .json that cannot be written is
// tried again at the next start.
void adopt_orphaned_recordings(const std::filesystem::path& data_dir);

// Every readable queued recording, oldest first (by `created`; ties keep the listing order). A
// .json that is not a regular file of at most kMaxMetaBytes, cannot be parsed, or whose `id` is
// not its own file name's stem, is skipped and left in place.
std::vector<Meta> list_pending(const std::filesystem::path& data_dir);
// Deletes pending/<id>.pcm and pending/<id>.json; errors ignored. An id that is not a plain file
// stem (empty, ".", "..", or holding a path separator) deletes nothing.
void delete_pending(const std::filesystem::path& data_dir, std::string_view id);

// Transcribes the queue, oldest first, and returns when it is done; a call while another runs
// returns at once. Without a device token it does nothing. Each recovered entry is stored as a
// history row carrying its recording id (a meeting through finish_meeting, a dictation
// post-processed; nothing is pasted), its files are deleted and `history-changed`,
// `pending-changed` and `status` done/recovered are emitted. An entry whose recording the
// history already holds (the program stopped between the row and the removal of the files) is
// only deleted, with `pending-changed`. An entry without a regular .pcm is skipped and kept.
// Stops, keeping the rest queued, before an entry when a recording is active, when the history
// cannot be read or the entry's row cannot be stored, and at the first entry whose session
// gives no text (offline, refused, cancelled).
void recover_pending(App& app);

// Sends `chunks` to `audio`, waiting `interval` after each, then closes it. Stops early, dropping
// the rest, once the receiver has closed the channel.
void feed_stored_audio(std::vector<AudioChunk> chunks, AudioChannel& audio, Clock& clock,
                       std::chrono::milliseconds interval);

inline constexpr std::size_t kStoredChunkSamples = 3200;

// Stored bytes as 16-bit little-endian samples (a final odd byte is dropped) in chunks of 3200
// samples, the last one holding the rest. No samples give no chunks.
std::vector<AudioChunk> split_stored_samples(std::string_view bytes);

}  // namespace orvale
