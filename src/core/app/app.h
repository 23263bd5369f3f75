#pragma once
// The application handle: the placed AppState together with everything the handlers, commands
// and tasks reach through it (the shell's facilities, the runtime, time and the outside
// services). The composition root builds one for the life of the process; tests build theirs
// from fakes and stand-ins.

#include <memory>
#include <string>

#include "core/api/account_context.h"
#include "core/api/api_request.h"
#include "core/app/app_state.h"
#include "core/engine/engine_hooks.h"
#include "core/engine/engine_timings.h"
#include "core/engine/session_driver.h"
#include "core/platform/audio_devices.h"
#include "core/platform/clipboard.h"
#include "core/platform/event_sink.h"
#include "core/platform/front_window.h"
#include "core/platform/global_shortcuts.h"
#include "core/platform/keychain.h"
#include "core/platform/launch_at_login.h"
#include "core/platform/notifier.h"
#include "core/platform/output_mute.h"
#include "core/platform/running_program.h"
#include "core/platform/synthetic_keys.h"
#include "core/platform/url_opener.h"
#include "core/platform/window_control.h"
#include "core/stt/stt_endpoint.h"
#include "core/update/posix_program.h"
#include "core/util/clock.h"
#include "core/util/runtime.h"

namespace orvale {

// The shell's facilities, each behind its interface.
struct Facilities {
  GlobalShortcuts& shortcuts;
  Clipboard& clipboard;
  SyntheticKeys& keys;
  FrontWindow& front_window;
  LaunchAtLogin& launch_at_login;
  Notifier& notifier;
  UrlOpener& url_opener;
  WindowControl& windows;
  Keychain& keychain;
  std::shared_ptr<AudioDevices> audio;
  OutputMute& output_mute;
  EventSink& events;  // to every window
  // Where the self-update installs and how it restarts; the running process unless replaced.
  std::shared_ptr<RunningProgram> program = std::make_shared<PosixProgram>();
};

struct App {
  AppState& state;
  Facilities platform;
  Runtime& runtime;
  Clock& clock;
  ApiEndpoint api;
  std::string site_url;  // origin of the sign-in, help and open_url pages
  SttEndpoint stt;
  SttTimings stt_timings{};
  EngineTimings timings{};
  EngineHooks hooks{};
  EnvLookup env = process_env;

  // What the session driver works with; `stop_recording` reaches the recording control.
  SessionContext session_context();
  // What the account flows work with.
  AccountContext account_context();
};

}  // namespace orvale
