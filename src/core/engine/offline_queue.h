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
#include "core/util/result.h"

namespace orvale {

// data_dir/recordings/<row id>.wav; creates nothing.
std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t row_id);
// data_dir/pending, created when missing (errors ignored).
std::filesystem::path pending_dir(const std::filesystem::path& data_dir);

// True when `id` can name queue files: not empty, not "." or "..", no '/', '\\' or NUL.
bool is_plain_id(std::string_view id);

// Keeps the recording as the row's WAV and sets the row's `audio` flag when `row_id` > 0 and both
// flags are on; otherwise, or when the WAV cannot be written, deletes the .pcm. Returns whether a
// WAV was kept.
bool keep_recording(AppState& state, PendingWriter writer, std::int64_t row_id, bool save_history,
                    bool keep_audio);

// Gives every pending .pcm without a .json (the program stopped during its recording) a Meta
// (dictation, created = its id, app "", category "other", seconds from its size) so that it is
// queued like any other. Run at start-up, before the first recovery and before any recording:
// the .pcm of a running recording has no .json either. A .json that cannot be written is tried
// again at the next start.
void adopt_orphaned_recordings(const std::filesystem::path& data_dir);

// Every readable queued recording, oldest first (by `created`; ties keep the listing order). A
// .json that cannot be read or parsed, or whose `id` is not its own file name's stem, is skipped
// and left in place.
std::vector<Meta> list_pending(const std::filesystem::path& data_dir);
// Deletes pending/<id>.pcm and pending/<id>.json; errors ignored. An id that is not a plain file
// stem (empty, ".", "..", or holding a path separator) deletes nothing.
void delete_pending(const std::filesystem::path& data_dir, std::string_view id);

// Transcribes the queue, oldest first, and returns when it is done; a call while another runs
// returns at once. Without a device token it does nothing. Each recovered entry is stored as a
// history row (a meeting through finish_meeting, a dictation post-processed; nothing is pasted),
// its files are deleted and `history-changed`, `pending-changed` and `status` done/recovered
// are emitted. Stops, keeping the rest queued, before an entry when a recording is active and
// at the first entry whose session gives no text (offline, refused, cancelled).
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
