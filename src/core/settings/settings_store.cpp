#include "core/settings/settings_store.h"

#include <mutex>

#include "core/settings/settings_json.h"
#include "core/settings/settings_reader.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

constexpr std::uint32_t kCurrentRevision = 2;

// Revision 2 made CapsLock the dictation shortcut; earlier files carried the old default.
void migrate(Settings& settings) {
  if (settings.shortcut == "CommandOrControl+Shift+Space") settings.shortcut = "CapsLock";
  settings.settings_rev = kCurrentRevision;
}

}  // namespace

Settings clone_settings(AppState& state) { return state.settings.copy(); }

Settings load_settings(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kSettingsFileName;
  auto text = read_file(path);
  if (!text) return settings_default();
  auto parsed = parse_settings_text(*text);
  if (!parsed) return settings_default();
  Settings settings = std::move(parsed).value();
  // A file without the key reads as the current revision, so it is left alone.
  if (settings.settings_rev < kCurrentRevision) {
    migrate(settings);
    // The migrated record is used even when it cannot be saved; the next start migrates again.
    (void)write_file_atomic(path, serialize_settings(settings));
  }
  return settings;
}

Status write_settings(AppState& state, Settings settings) {
  std::lock_guard store(state.settings_store);
  auto written = write_file_atomic(state.data_dir / kSettingsFileName, serialize_settings(settings));
  if (!written) return written;
  *state.settings.lock() = std::move(settings);
  return {};
}

}  // namespace orvale
