/*
 * Re-runs parts of the engine on a stored history row, and both commands start from row_and_token,
 * which checks the id argument, then the device token, then the row, in that order.
 * retry_history_command replays the kept WAV's samples into an AudioChannel from a spawned task
 * while run_session reads that channel on the calling thread. It then post-processes the text
 * unless the row is a meeting, and updates the row's text, raw transcript and fix count, clearing
 * its failed flag. summarize_command sends the row's text to api_summarize and stores a non-empty
 * reply with set_history_summary.
 */
#include "core/commands/retry_commands.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "core/api/api_calls.h"
#include "core/api/device_token.h"
#include "core/commands/history_commands.h"
#include "core/engine/offline_queue.h"
#include "core/engine/postprocess.h"
#include "core/settings/settings_store.h"
#include "core/store/fixes.h"
#include "core/store/history_rows.h"
#include "core/store/statement.h"
#include "core/util/file_io.h"
#include "core/util/unicode_text.h"

namespace orvale {

std::vector<AudioChunk> wav_chunks(std::string_view file) {
  // A file no longer than the header holds no sample bytes, and the check also keeps substr below
  // from starting past the end, which would throw.
  if (file.size() <= kWavHeaderBytes) return {};
  return split_stored_samples(file.substr(kWavHeaderBytes));
}

// What both commands start from: the row of the `id` argument and the device token.
struct RowAndToken {
  std::int64_t id;
  std::string token;
  HistoryItem row;
};

// Each failure returns before the next lookup, so a caller that is not signed in gets "Not signed
// in." even for an id that does not exist.
Result<RowAndToken> row_and_token(App& app, const CommandArgs& args) {
  auto id = args.integer("id");
  if (!id) return id.error();
  auto token = load_device_token(app.platform.keychain);
  if (!token) return fail("Not signed in.");
  auto row = get_history_entry(app.state, *id);
  if (!row) return fail("Not found.");
  return RowAndToken{*id, std::move(*token), std::move(*row)};
}

CommandAnswer retry_history_command(App& app, const CommandArgs& args) {
  auto found = row_and_token(app, args);
  if (!found) return found.error();
  const auto& [id, token, row] = *found;

  const auto path = recording_path(app.state.data_dir, id);
  auto file = read_stored_file(path);  // only a regular file, never through a link
  // A missing or unreadable file becomes an empty string, so it ends in the same kRecordingGone
  // error as a file without samples.
  auto chunks = wav_chunks(file ? *file : std::string());
  if (chunks.empty()) return fail(kRecordingGone);

  // Only the kind "meeting" replays as a meeting; every other kind replays as dictation.
  const RecordingMode mode = row.kind == "meeting" ? RecordingMode::meeting : RecordingMode::dictation;
  auto audio = std::make_shared<AudioChannel>();
  // The task takes the chunks by move and shares the channel through the shared_ptr, so the
  // channel stays alive for whichever side ends last.
  Clock& clock = app.clock;
  (void)app.runtime.spawn([chunks = std::move(chunks), audio, &clock]() mutable {
    feed_stored_audio(std::move(chunks), *audio, clock, kStoredChunkInterval);
  });
  std::atomic<bool> cancelled{false};
  double seconds = 0;
  // No writer is passed, so nothing goes to the queue, and `cancelled` is never set here.
  SessionOutcome outcome = run_session(app.session_context(), token, nullptr, *audio, cancelled, seconds, mode, false);
  audio->close();  // a session that ended early stops the replay

  switch (outcome.kind) {
    case SessionOutcome::Kind::offline: return fail("offline");
    case SessionOutcome::Kind::cancelled: return fail("Cancelled.");
    case SessionOutcome::Kind::failed: return fail(outcome.text);
    case SessionOutcome::Kind::text: break;
  }
  const std::string transcript = std::move(outcome.text);
  if (is_blank(transcript)) return fail("No speech was found in the recording.");

  std::string text = transcript;
  // Meeting text is stored as transcribed, while other rows are post-processed with the current
  // settings and the category of the row's app.
  if (mode != RecordingMode::meeting) {
    const Settings settings = clone_settings(app.state);
    const std::string category = app_category(row.app);
    text = postprocess_text(app, transcript, token, settings, row.app, category);
  }
  // For a meeting, text equals transcript, so both arguments are the same string.
  const std::int64_t fixes = count_fixes(transcript, text);

  {
    // The database lock is held only for the update and is released before the event is emitted.
    auto db = app.state.db.lock();
    auto update = Statement::prepare(db->get(), "UPDATE history SET text=?1, raw=?2, fixes=?3, failed=0 WHERE id=?4");
    if (!update) return update.error();
    update->bind(1, std::string_view(text));
    update->bind(2, std::string_view(transcript));
    update->bind(3, fixes);
    update->bind(4, id);
    if (auto done = update->step(); !done) return done.error();
  }
  app.platform.events.emit("history-changed", nullptr);
  return answer_json(Json(text));
}

CommandAnswer summarize_command(App& app, const CommandArgs& args) {
  auto found = row_and_token(app, args);
  if (!found) return found.error();
  const auto& [id, token, row] = *found;

  // Any language that is not exactly two bytes is sent empty, so "de" is kept and "pt-BR" becomes
  // "".
  std::string language = app.state.settings.lock()->ui_language;
  if (language.size() != 2) language.clear();
  // get() blocks this command until the server's reply arrives.
  auto summary = api_summarize(app.api, token, row.text, language).get();
  if (!summary) return fail(summary.error().message);
  // An empty reply must not wipe a summary the user already has.
  if (summary->empty()) return fail(kNoSummary);
  if (auto stored = set_history_summary(app.state, id, *summary); !stored) return stored.error();
  return answer_json(Json(*summary));
}

}  // namespace orvale
