#pragma once
// An App built from recording fakes over a real history.sqlite in a fresh folder: what the
// engine and the commands run against in tests. Point `app.api` and `app.stt` at stand-ins where
// a test talks to the outside services.

#include <memory>

#include "core/app/app.h"
#include "core/store/open_store.h"
#include "fakes/fake_audio_devices.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_global_shortcuts.h"
#include "fakes/fake_keychain.h"
#include "fakes/fake_output_mute.h"
#include "fakes/fake_synthetic_keys.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_url_opener.h"
#include "fakes/simple_fakes.h"
#include "support/temp_dir.h"

namespace orvale::testing {

struct AppRig {
  AppRig() {
    state.data_dir = dir.path();
    auto db = open_store(dir.path());
    if (db.ok()) *state.db.lock() = std::move(*db);
  }
  AppRig(const AppRig&) = delete;
  AppRig& operator=(const AppRig&) = delete;

  // Stores a device token, as a signed-in computer has.
  void sign_in(const std::string& token = "dev-token") { keychain.put("Orvale", "device-token", token); }

  TempDir dir;
  AppState state;
  fakes::FakeGlobalShortcuts shortcuts;
  fakes::FakeClipboard clipboard;
  fakes::FakeSyntheticKeys keys;
  fakes::FakeFrontWindow front_window;
  fakes::FakeLaunchAtLogin launch_at_login;
  fakes::RecordingNotifier notifier;
  fakes::RecordingUrlOpener url_opener;
  fakes::FakeWindowControl windows;
  fakes::FakeKeychain keychain;
  std::shared_ptr<fakes::FakeAudioDevices> audio = std::make_shared<fakes::FakeAudioDevices>();
  fakes::FakeOutputMute output_mute;
  fakes::RecordingEventSink events;
  fakes::FakeClock clock;
  Runtime runtime;
  App app{state,
          Facilities{shortcuts, clipboard, keys, front_window, launch_at_login, notifier, url_opener, windows,
                     keychain, audio, output_mute, events},
          runtime,
          clock,
          ApiEndpoint{},
          "https://kestrune.com",
          SttEndpoint{}};
};

}  // namespace orvale::testing
