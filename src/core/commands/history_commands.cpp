/*
 * Serves the history commands over the database and the recordings folder. Queries and updates
 * each prepare one statement under the database lock. Deletions remove the rows first and then the
 * recording files, ignoring file errors. A kept recording is read by its id and sent back as a
 * Base64 data URL.
 */
#include "core/commands/history_commands.h"

#include <filesystem>
#include <functional>
#include <openssl/evp.h>
#include <vector>

#include "core/engine/offline_queue.h"
#include "core/store/history_rows.h"
#include "core/store/search_index.h"
#include "core/store/statement.h"
#include "core/util/file_io.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Standard Base64 with padding and no line breaks.
std::string base64(const std::string& bytes) {
  // Every 3 input bytes become 4 characters, rounded up: 5 bytes give 4 * ((5 + 2) / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // Empty input gives "", since the size above is 0.
  if (bytes.empty()) return out;
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // EVP_EncodeBlock returns the count written without its terminator; a negative count leaves an
  // empty string.
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return out;
}

// One statement without rows under the `db` lock.
Status run_statement(AppState& state, const char* sql, const std::function<void(Statement&)>& bind) {
  // The lock stays held through bind and step, and is released when the function returns.
  auto db = state.db.lock();
  auto statement = Statement::prepare(db->get(), sql);
  if (!statement) return statement.error();
  bind(*statement);
  auto done = statement->step();
  if (!done) return done.error();
  return {};
}

}  // namespace

CommandAnswer history_command(App& app, const CommandArgs& args) {
  auto query = args.text("query");
  if (!query) return query.error();
  auto kind = args.optional_text("kind");
  if (!kind) return kind.error();
  auto liked = args.optional_flag("liked");
  if (!liked) return liked.error();
  auto group = args.optional_text("group");
  if (!group) return group.error();

  // Absent filters become "", false and "", so a missing kind, liked or group is the same as
  // sending those values.
  auto rows = query_history(app.state, *query, kind->value_or(""), liked->value_or(false), group->value_or(""),
                            kHistoryLimit);
  if (!rows) return rows.error();
  return compact_array(*rows);
}

CommandAnswer history_audio_command(App& app, const CommandArgs& args) {
  auto id = args.integer("id");
  if (!id) return id.error();
  const auto path = recording_path(app.state.data_dir, *id);
  // Only a regular file, never through a link.
  auto bytes = read_stored_file(path);
  // Any read failure, not only a missing file, is reported as kRecordingGone.
  if (!bytes) return fail(kRecordingGone);
  return answer_json(Json("data:audio/wav;base64," + base64(*bytes)));
}

CommandAnswer delete_history_command(App& app, const CommandArgs& args) {
  auto id = args.integer("id");
  if (!id) return id.error();
  auto deleted = run_statement(app.state, "DELETE FROM history WHERE id=?1", [&](Statement& s) { s.bind(1, *id); });
  if (!deleted) return deleted.error();
  std::error_code ignored;
  // Reached only after the row is deleted; a failed row delete leaves the file in place.
  std::filesystem::remove(recording_path(app.state.data_dir, *id), ignored);
  return answer_null();
}

CommandAnswer clear_history_command(App& app, const CommandArgs&) {
  auto cleared = delete_all_history(app.state.db.lock()->get());
  if (!cleared) return cleared.error();
  std::error_code ignored;
  // Removes the whole recordings folder with whatever it holds.
  std::filesystem::remove_all(app.state.data_dir / "recordings", ignored);
  return answer_null();
}

CommandAnswer set_liked_command(App& app, const CommandArgs& args) {
  auto id = args.integer("id");
  if (!id) return id.error();
  auto liked = args.flag("liked");
  if (!liked) return liked.error();
  auto updated = run_statement(app.state, "UPDATE history SET liked=?1 WHERE id=?2", [&](Statement& s) {
    // The flag is stored as 1 or 0.
    s.bind(1, std::int64_t{*liked ? 1 : 0});
    s.bind(2, *id);
  });
  if (!updated) return updated.error();
  return answer_null();
}

CommandAnswer set_group_command(App& app, const CommandArgs& args) {
  auto id = args.integer("id");
  if (!id) return id.error();
  auto group = args.text("group");
  if (!group) return group.error();
  std::string name = trim_white_space(*group);
  // Trimming comes first, so leading white space does not use up the 40-character limit; the
  // length kept is the byte count utf8_prefix_bytes gives for that many characters.
  name.resize(utf8_prefix_bytes(name, kGroupMaxChars));
  auto updated = run_statement(app.state, "UPDATE history SET grp=?1 WHERE id=?2", [&](Statement& s) {
    s.bind(1, std::string_view(name));
    s.bind(2, *id);
  });
  if (!updated) return updated.error();
  return answer_null();
}

CommandAnswer groups_command(App& app, const CommandArgs&) {
  std::vector<std::string> names;
  {
    auto db = app.state.db.lock();
    auto select =
        Statement::prepare(db->get(), "SELECT grp FROM history WHERE grp<>'' GROUP BY grp ORDER BY MAX(created) DESC");
    if (!select) return select.error();
    for (;;) {
      auto row = select->step();
      // Stepping stops at the last row and also on a step error, which ends the list early without
      // failing the command.
      if (!row || !*row) break;
      if (auto name = column_text(select->get(), 0)) names.push_back(std::move(*name));
    }
  }
  return answer_json(Json(names));
}

}  // namespace orvale
