/*
 * Gives the post-processing, meeting finish and pending-audio operations simple behaviour for
 * tests. Text passes through postprocess_text unchanged, and app_category tells only mail from the
 * rest. A recording's raw audio goes to a uniquely named .pcm file under data_dir/pending. The
 * file then either becomes a .json record beside it, a file under recordings named by the history
 * row id, or is removed. Each function that ends the writer's life resets its BufferedFile before
 * touching the file on disk.
 */
#pragma once
// TEMPORARY: definitions of the post-processing, meeting finish and queue file operations until
// their implementation lands on main. Included by exactly one source per test tier. Delete on
// merge.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/api/api_calls.h"
#include "core/api/status_events.h"
#include "core/engine/meeting_finish.h"
#include "core/engine/offline_queue.h"
#include "core/engine/pending_writer.h"
#include "core/engine/postprocess.h"
#include "core/store/history_rows.h"
#include "core/util/file_io.h"

namespace orvale {

// Returns `text` unchanged and ignores every other argument.
std::string postprocess_text(App&, std::string text, const std::string&, const Settings&, const std::string&,
                             const std::string&) {
  return text;
}

// Case matters for the match: "Thunderbird Mail" and "mailbox" give "email", but "MAIL" gives
// "other".
std::string app_category(std::string_view text) {
  if (text.find("Mail") != std::string_view::npos || text.find("mail") != std::string_view::npos) return "email";
  return "other";
}

// Stores the transcript as both texts of a "meeting" row with category "other". A failed insert
// yields id 0, and the two events are emitted whether or not the row exists.
std::int64_t finish_meeting(App& app, const std::string& transcript, const std::string& token,
                            const Settings& settings, double seconds) {
  auto row = insert_history(app.state, "meeting", transcript, transcript, "", "other", seconds, app.clock);
  const std::int64_t id = row ? *row : 0;
  app.platform.events.emit("history-changed", Json(nullptr));
  emit_status(app.platform.events, "done", "meeting");
  // A summary is asked for only for a stored row, with polish on, cleanup not "none" and more than
  // 60 seconds. A 60.0 second meeting gets none. A missing summary leaves the row as it is.
  if (id >= 1 && settings.polish && settings.cleanup != "none" && seconds > 60.0) {
    // Only a two-letter code is passed on: "de" stays "de", while "pt-BR" becomes "".
    const std::string language = settings.ui_language.size() == 2 ? settings.ui_language : "";
    auto summary = api_summarize(app.api, token, transcript, language).get();
    if (summary) {
      (void)set_history_summary(app.state, id, *summary);
      app.platform.events.emit("history-changed", Json(nullptr));
    }
  }
  return id;
}

std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t row_id) {
  return data_dir / "recordings" / (std::to_string(row_id) + ".wav");
}

std::filesystem::path pending_dir(const std::filesystem::path& data_dir) {
  std::error_code ec;
  // Creation errors are ignored, so the returned path may not exist.
  std::filesystem::create_directories(data_dir / "pending", ec);
  return data_dir / "pending";
}

PendingWriter create_pending_writer(const std::filesystem::path& data_dir, std::int64_t start_ms) {
  // Steps up one millisecond per taken name: if 1000.pcm exists, 1001.pcm is tried. O_EXCL makes
  // the open both the check and the claim on the name.
  for (std::int64_t ms = start_ms;; ++ms) {
    PendingWriter writer{std::to_string(ms), pending_dir(data_dir) / (std::to_string(ms) + ".pcm"), std::nullopt, 0};
    const int fd = ::open(writer.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // Any error other than an existing file returns a writer with no open file.
      return writer;
    }
    ::close(fd);
    // The descriptor only reserved the name; BufferedFile reopens the path, and a failed open
    // leaves `writer` empty.
    auto file = BufferedFile::create(writer.path);
    if (file) writer.writer = std::move(file).value();
    return writer;
  }
}

void discard_pending_audio(PendingWriter writer) {
  // Closes the file before removing it; a failed remove is ignored.
  writer.writer.reset();
  std::error_code ec;
  std::filesystem::remove(writer.path, ec);
}

Status save_pending_meta(PendingWriter writer, const Meta& meta) {
  writer.writer.reset();
  auto json = OrderedJson{{"id", meta.id}, {"kind", meta.kind}, {"created", meta.created},
                          {"app", meta.app}, {"category", meta.category}, {"seconds", meta.seconds}};
  auto path = writer.path;
  // The record sits beside the audio, as 1000.pcm gets 1000.json, and the .pcm file stays.
  path.replace_extension(".json");
  return write_file_atomic(path, dump_compact(json));
}

bool pending_to_wav(PendingWriter& writer, const std::filesystem::path& wav) {
  // Flushes and closes the writer first, so the read sees every buffered byte.
  writer.writer.reset();
  auto pcm = read_file(writer.path);
  if (!pcm) return false;
  std::error_code ec;
  std::filesystem::create_directories(wav.parent_path(), ec);
  // A 44-byte block starting with "RIFF" goes in front of the raw bytes.
  std::string bytes(44, '\0');
  std::memcpy(bytes.data(), "RIFF", 4);
  bytes += *pcm;
  if (!write_file_atomic(wav, bytes)) return false;
  // The .pcm file is removed only once the new file was written.
  std::filesystem::remove(writer.path, ec);
  return true;
}

bool keep_recording(AppState& state, PendingWriter writer, std::int64_t row_id, bool save_history, bool keep_audio) {
  // Conversion runs only when all three conditions hold. When it fails, control falls through to
  // the discard, which removes the pending file.
  if (row_id > 0 && save_history && keep_audio && pending_to_wav(writer, recording_path(state.data_dir, row_id))) {
    set_history_audio(state, row_id, true);
    return true;
  }
  discard_pending_audio(std::move(writer));
  return false;
}

}  // namespace orvale
