#pragma once
// The offline queue (pending/<id>.pcm with its pending/<id>.json), kept recordings
// (recordings/<row id>.wav) and the recovery of queued recordings.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app.h"
#include "core/audio/audio_chunk.h"
#include "core/engine/pending_writer.h"
#include "core/util/result.h"

namespace orvale {

// A queued recording, stored as pending/<id>.json; fields in the stored key order.
struct Meta {
  std::string id;        // recording id; the stem of both file names
  std::string kind;      // "dictation" or "meeting"
  std::int64_t created = 0;  // ms since the epoch when it was queued
  std::string app;
  std::string category;
  double seconds = 0;  // samples / 16000.0
  bool operator==(const Meta&) const = default;
};

// Compact JSON, keys in field order, `seconds` in the shortest form that reads back (a whole
// number keeps ".0").
std::string meta_to_json(const Meta& meta);
// The strict reader: an object (any key order, the six keys exactly once, others ignored) or an
// array of exactly six values; an error text for anything else.
Result<Meta> parse_meta(std::string_view text);

// data_dir/recordings/<row id>.wav; creates nothing.
std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t row_id);
// data_dir/pending, created when missing (errors ignored).
std::filesystem::path pending_dir(const std::filesystem::path& data_dir);

// Keeps the recording as the row's WAV and sets the row's `audio` flag when `row_id` > 0 and both
// flags are on; otherwise discards it. Returns whether a WAV was kept.
bool keep_recording(AppState& state, PendingWriter writer, std::int64_t row_id, bool save_history,
                    bool keep_audio);

// Gives every pending .pcm without a .json (the program stopped during its recording) a Meta
// (dictation, created from its id, seconds from its size) so that it is queued like any other.
// Run at start-up, before the first recovery and before any recording.
void adopt_orphaned_recordings(const std::filesystem::path& data_dir);

// Every readable queued recording, oldest first.
std::vector<Meta> list_pending(const std::filesystem::path& data_dir);
// Deletes pending/<id>.pcm and pending/<id>.json; errors ignored. An id that is not a plain file
// stem (empty, ".", "..", or holding a path separator) deletes nothing.
void delete_pending(const std::filesystem::path& data_dir, std::string_view id);

// Transcribes the queue, oldest first, unless a recovery already runs; stops when a recording
// starts. Emits `pending-changed`, `history-changed` and `status` as it goes.
void recover_pending(App& app);

// Sends `chunks` to `audio` `interval` apart, then closes it.
void feed_stored_audio(std::vector<AudioChunk> chunks, AudioChannel& audio, Clock& clock,
                       std::chrono::milliseconds interval);

}  // namespace orvale
