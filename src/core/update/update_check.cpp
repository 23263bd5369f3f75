#include "core/update/update_check.h"

#include <unistd.h>

#include <mutex>

#include "core/app/config.h"
#include "core/audio/output_muting.h"
#include "core/update/restart_marker.h"

namespace orvale {

namespace {

// One installation at a time in the process: two checks writing the one executable at once
// could leave neither package in place.
std::mutex& installation_lock() {
  static std::mutex lock;
  return lock;
}

void notify(App& app, const std::string& body) {
  // Shown and forgotten: a notification that cannot be shown changes nothing.
  (void)app.platform.notifier.notify(kUpdateTitle, body);
}

bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

// A recording, its task (transcribing, pasting, finishing a meeting) or a recovery is under way.
bool busy(App& app) {
  return app.state.recovering.load() || app.state.recording.lock()->has_value() ||
         app.state.dictation_tasks.load() > 0;
}

// False when an update's restart started this process to be another version than `current`:
// the package it installed was not the version the manifest offered.
bool restarted_as_installed(App& app, const Version& current) {
  const auto wanted = restarted_for(app.env, static_cast<long>(::getpid()));
  if (!wanted) return true;
  const auto version = parse_version(*wanted);
  return version && compare_versions(*version, current) == 0;
}

}  // namespace

std::string installing_update_text(const std::string& version) { return "Installing update " + version + "\u2026"; }

Result<Updater> set_up_updater(App& app, const UpdateLimits& limits) {
  const AppConfig config = load_app_config(app.env);
  auto key = parse_public_key(config.update_key);
  if (!key) return key.error();
  return Updater{app.api.client ? app.api.client : http_client(), config.update_host + kUpdateManifestPath, *key, limits};
}

Result<std::optional<UpdateManifest>> find_update(const Updater& updater, const Version& current) {
  std::string text;
  const HttpStreamLimits limits{.max_body_bytes = updater.limits.manifest_bytes};
  auto status = updater.client->stream(HttpRequest{HttpMethod::get, updater.manifest_url, {"Accept: application/json"}, {}},
                                       limits, [&](std::string_view piece) -> Status {
                                         text.append(piece);
                                         return {};
                                       });
  if (!status) return fail("the update manifest cannot be read: " + status.message());
  if (!success(*status)) return fail("the update manifest answered with status " + std::to_string(*status));
  auto manifest = parse_manifest(text);
  if (!manifest) return manifest.error();
  if (compare_versions(manifest->version, current) <= 0) return std::optional<UpdateManifest>();
  return std::optional<UpdateManifest>(std::move(manifest).value());
}

Status download_and_install(const Updater& updater, const UpdateManifest& offer, const ExecutableFile& target) {
  auto signature = parse_signature(offer.signature);
  if (!signature) return signature.error();
  // Streamed into a file beside the executable, so that neither memory nor another file system
  // holds the package, and checked there before it takes the executable's place.
  auto staged = StagedExecutable::create(target);
  if (!staged) return staged.error();
  const HttpStreamLimits limits{.max_body_bytes = updater.limits.package_bytes,
                                .stall_time = updater.limits.package_stall_time,
                                .stall_bytes_per_second = updater.limits.package_stall_bytes_per_second};
  auto status = updater.client->stream(HttpRequest{HttpMethod::get, offer.url, {"Accept: application/octet-stream"}, {}},
                                       limits, [&](std::string_view piece) { return staged->append(piece); });
  if (!status) return fail("the package cannot be downloaded: " + status.message());
  if (!success(*status)) return fail("the package answered with status " + std::to_string(*status));
  if (auto verified = staged->check([&](std::string_view package) { return verify_minisign(updater.key, *signature, package); });
      !verified)
    return verified;
  return staged->install();
}

Status restart_when_idle(App& app, const std::filesystem::path& executable, const std::string& version) {
  for (;;) {
    while (busy(app)) app.clock.sleep_for(kRestartPoll);
    restore_output_mute(app.platform.output_mute, app.state.data_dir);

    // Claim the recovery flag and hold the mute flag and the recording slot (in the lock order),
    // so that nothing starts between this last look and the restart. A recording task is counted
    // only under the recording lock, so one that began since the first look is seen here.
    bool idle = false;
    if (app.state.recovering.compare_exchange_strong(idle, true)) {
      auto muted = muted_by_us().lock();
      auto recording = app.state.recording.lock();
      if (!*muted && !recording->has_value() && app.state.dictation_tasks.load() == 0) {
        Status restarted = app.platform.program->restart(executable, version);
        app.state.recovering = false;
        return restarted;
      }
      app.state.recovering = false;
    }
    app.clock.sleep_for(kRestartPoll);
  }
}

void check_for_updates(App& app, bool user_initiated, const UpdateLimits& limits) {
  auto updater = set_up_updater(app, limits);
  if (!updater) return;

  static const Version current = parse_version(ORVALE_VERSION).value();
  if (!user_initiated && !restarted_as_installed(app, current)) {
    notify(app, kUpdateInstallFailed);
    return;
  }
  auto found = find_update(*updater, current);
  if (!found) {
    if (user_initiated) notify(app, kUpdateCheckFailed);
    return;
  }
  if (!found->has_value()) {
    if (user_initiated) notify(app, kUpdateLatest);
    return;
  }
  const UpdateManifest& offer = **found;
  notify(app, installing_update_text(offer.version.text()));

  std::lock_guard installing(installation_lock());
  auto target = app.platform.program->executable();
  Status installed = target ? download_and_install(*updater, offer, *target) : Status(target.error());
  if (!installed) {
    if (user_initiated) notify(app, kUpdateInstallFailed);
    return;
  }
  // Still running: the installed program could not be started. Said whoever asked, since the
  // announcement promised a restart.
  if (!restart_when_idle(app, target->path, offer.version.text())) notify(app, kUpdateInstallFailed);
}

Task<void> spawn_update_check(App& app, bool user_initiated) {
  return app.runtime.spawn([&app, user_initiated] { check_for_updates(app, user_initiated); });
}

}  // namespace orvale
