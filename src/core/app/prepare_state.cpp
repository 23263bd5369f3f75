#include "core/app/prepare_state.h"

#include "core/engine/offline_queue.h"
#include "core/settings/settings_store.h"
#include "core/store/broken_store.h"
#include "core/store/retention.h"

namespace orvale {

namespace {

std::string store_failure_text(const std::filesystem::path& path, const StoreError& error) {
  if (error.kind == StoreFailure::locked)
    return "The history " + path.string() + " is locked by another program (" + error.message +
           "). Close that program and start Orvale again.";
  return "The history " + path.string() + " cannot be opened: " + error.message + ".";
}

// The open store, or a new one in place of a damaged file (then with the notice for the user).
Result<PreparedState> open_or_renew_store(const std::filesystem::path& dir, Clock& clock,
                                          std::chrono::milliseconds busy_timeout) {
  const auto path = dir / kStoreFileName;
  auto db = open_store(dir, busy_timeout);
  PreparedState prepared{std::make_unique<AppState>(), std::nullopt};
  if (!db && db.error().kind == StoreFailure::broken) {
    auto aside = set_aside_broken_store(dir, clock.now_ms());
    if (!aside)
      return fail("The history " + path.string() + " is damaged (" + db.message() +
                  ") and cannot be moved aside: " + aside.message() + ".");
    prepared.notice = "The history file was damaged (" + db.message() + "). It was kept as " +
                      aside->string() + " and a new, empty history was started.";
    db = open_store(dir, busy_timeout);
  }
  if (!db) return fail(store_failure_text(path, db.error()));
  *prepared.state->db.lock() = std::move(db).value();
  return prepared;
}

}  // namespace

Result<PreparedState> prepare_app_state(const EnvLookup& env, Clock& clock,
                                        std::chrono::milliseconds store_busy_timeout) {
  auto dir = resolve_data_dir(env);
  if (!dir) return dir.error();
  if (auto made = create_data_dir(*dir); !made) return made.error();

  auto prepared = open_or_renew_store(*dir, clock, store_busy_timeout);
  if (!prepared) return prepared.error();
  AppState& state = *prepared->state;
  state.data_dir = *dir;
  *state.settings.lock() = load_settings(*dir);

  prune_old_recordings(state, clock);
  // Before any recording or recovery: speech of a recording cut short by the end of the program
  // is queued like any other.
  adopt_orphaned_recordings(*dir);
  return prepared;
}

}  // namespace orvale
