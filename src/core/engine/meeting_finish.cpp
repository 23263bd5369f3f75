/*
 * Stores a meeting transcript and announces it first, then may fetch a summary as a second step,
 * so the transcript is kept even when the summary call fails or throws. The history row's id links
 * the two steps, and set_history_summary writes into that row.
 */
#include "core/engine/meeting_finish.h"

#include "core/api/api_calls.h"
#include "core/api/status_events.h"
#include "core/store/history_rows.h"

namespace orvale {

namespace {

constexpr double kSummaryMinSeconds = 60.0;

// The summary's language: a two-letter page language, else "" (also for "auto").
std::string summary_language(const Settings& settings) {
  return settings.ui_language.size() == 2 ? settings.ui_language : std::string();
}

}  // namespace

Result<std::int64_t> finish_meeting(App& app, const std::string& transcript, const std::string& token,
                                    const Settings& settings, double seconds, std::string_view recording_id) {
  auto stored = insert_recorded_history(app.state, recording_id, "meeting", transcript, transcript, "", "other",
                                        seconds, app.clock);
  if (!stored) return stored.error();
  const std::int64_t row_id = stored.value();
  app.platform.events.emit("history-changed", nullptr);
  emit_status(app.platform.events, "done", "meeting");

  // A row_id below 1 means no row was stored, so there is nothing to attach a summary to. A
  // meeting of exactly 60.0 s gets no summary, since the check is strictly greater.
  if (row_id < 1 || !settings.polish || settings.cleanup == "none" || !(seconds > kSummaryMinSeconds))
    return row_id;
  try {
    auto summary = api_summarize(app.api, token, transcript, summary_language(settings)).get();
    if (summary) {
      (void)set_history_summary(app.state, row_id, summary.value());
      app.platform.events.emit("history-changed", nullptr);
    }
  } catch (...) {
    // A task that could not run is a failed summary: nothing changes.
  }
  return row_id;
}

}  // namespace orvale
