#include "core/app/prepare_state.h"

#include "core/engine/offline_queue.h"
#include "core/settings/settings_store.h"
#include "core/store/open_store.h"
#include "core/store/retention.h"

namespace orvale {

Result<std::unique_ptr<AppState>> prepare_app_state(const EnvLookup& env, Clock& clock) {
  auto dir = resolve_data_dir(env);
  if (!dir) return dir.error();
  if (auto made = create_data_dir(*dir); !made) return made.error();

  auto db = open_store(*dir);
  if (!db) return db.error();

  auto state = std::make_unique<AppState>();
  state->data_dir = *dir;
  *state->db.lock() = std::move(db).value();
  *state->settings.lock() = load_settings(*dir);

  prune_old_recordings(*state, clock);
  // Before any recording or recovery: speech of a recording cut short by the end of the program
  // is queued like any other.
  adopt_orphaned_recordings(*dir);
  return state;
}

}  // namespace orvale
