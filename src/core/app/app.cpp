/*
 * Builds the session and account contexts from the App's own members. Each lambda captures `this`,
 * so the App must outlive every context it hands out.
 */
#include "core/app/app.h"

#include "core/engine/offline_queue.h"
#include "core/engine/recording_control.h"

namespace orvale {

SessionContext App::session_context() {
  return SessionContext{state,    api,   platform.keychain, platform.events, runtime,
                        clock,    stt,   stt_timings,
                        [this](RecordingMode mode) { stop_recording(*this, mode, false); }};
}

AccountContext App::account_context() {
  return AccountContext{api,   site_url, platform.keychain, platform.url_opener, platform.events,
                        clock, runtime,  env,               [this] { recover_pending(*this); }};
}

}  // namespace orvale
