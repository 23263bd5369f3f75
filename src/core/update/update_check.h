#pragma once
// The update check: asks the update host whether a newer version exists and, when there is one,
// announces it, downloads, verifies and installs the package and restarts the program once no
// recording and no recovery runs. Its outcomes are told by desktop notifications.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/api/http_client.h"
#include "core/app/app.h"
#include "core/update/manifest.h"
#include "core/update/install.h"
#include "core/update/minisign.h"
#include "core/update/version.h"
#include "core/util/runtime.h"

namespace orvale {

inline constexpr const char* kUpdateManifestPath = "/orvale/latest.json";
// How often a restart that waits for a recording or a recovery looks again.
inline constexpr std::chrono::milliseconds kRestartPoll{500};

// The notification texts; the title is always the product name.
inline constexpr const char* kUpdateTitle = "Orvale";
inline constexpr const char* kUpdateCheckFailed = "Could not check for updates. Please try again later.";
inline constexpr const char* kUpdateLatest = "You have the latest version.";
inline constexpr const char* kUpdateInstallFailed = "The update could not be installed. Please try again later.";
// "Installing update <version>…"
std::string installing_update_text(const std::string& version);

// Bounds of what a check downloads.
struct UpdateLimits {
  std::uint64_t manifest_bytes = 1 << 20;        // a longer manifest is refused
  std::uint64_t package_bytes = 512ull << 20;    // a longer package is refused
  // The package has no total time limit (a slow link still gets it); it fails when fewer than
  // `package_stall_bytes_per_second` arrive, on average, over `package_stall_time`.
  std::chrono::seconds package_stall_time{60};
  long package_stall_bytes_per_second = 1024;
};

// What a check works with.
struct Updater {
  std::shared_ptr<HttpClient> client;
  std::string manifest_url;  // "<update host>/orvale/latest.json"
  MinisignPublicKey key;
  UpdateLimits limits;
};

// The updater from the configuration (read through app.env) and the client of app.api (the
// process-wide client when it has none), with `limits`. Fails when the configured public key
// cannot be read.
Result<Updater> set_up_updater(App& app, const UpdateLimits& limits = {});

// Fetches and reads the manifest; the offer when its version is newer than `current`, none when
// it is not. Fails on a transport failure, a status other than 2xx or an unreadable manifest.
Result<std::optional<UpdateManifest>> find_update(const Updater& updater, const Version& current);

// Downloads the offered package (a status other than 2xx fails), checks it against its
// signature and the updater's key, and only then installs it over `target` (which takes only an
// ELF executable for this machine, over the running program's own file). Fails, leaving
// `target` as it was, at the first step that fails.
Status download_and_install(const Updater& updater, const UpdateManifest& offer, const ExecutableFile& target);

// Waits (polling app.clock) until no recording, recording task and recovery runs, gives the
// sound output back when the program muted it, and restarts into `executable`, telling it that
// it should be `version`, with the mute flag, the recording slot and the recovery flag held, so
// that none of them can begin underneath the restart. Returns only when the restart failed, with
// the cause (the installed version then runs at the next start).
Status restart_when_idle(App& app, const std::filesystem::path& executable, const std::string& version);

// The whole check (set up, check, announce, download and install, restart). `user_initiated`
// false (the start-up check) tells only the announcement of a newer version; true (the tray
// item) also tells a failed check, the latest version and a failed installation. A restart that
// fails after the installation is told in both. A start-up check in a program that an update's
// restart started for another version than its own (the package was not what the manifest
// said) installs nothing and tells that the update could not be installed. Only one
// installation runs at a time; a second check that finds an update waits for the first.
void check_for_updates(App& app, bool user_initiated, const UpdateLimits& limits = {});

// Runs check_for_updates as a task on app.runtime; callers may drop the handle. `app` must
// outlive the task.
Task<void> spawn_update_check(App& app, bool user_initiated);

}  // namespace orvale
