#pragma once
// What the account flows (sign-in, sign-out, terms, state, the account poller) work with: the
// server, the keychain, the browser, the pages' events, time and the environment. The composition
// root builds one for the life of the process; tests build theirs from fakes and a stand-in.

#include <functional>
#include <string>

#include "core/api/api_request.h"
#include "core/app/data_dir.h"
#include "core/platform/event_sink.h"
#include "core/platform/keychain.h"
#include "core/platform/url_opener.h"
#include "core/util/clock.h"
#include "core/util/runtime.h"

namespace orvale {

struct AccountContext {
  ApiEndpoint api;
  std::string site_url;  // origin of the sign-in page, e.g. "https://kestrune.com"
  Keychain& keychain;
  UrlOpener& url_opener;
  EventSink& events;
  Clock& clock;
  Runtime& runtime;  // runs the detached sign-in poll
  EnvLookup env = process_env;
  // The recovery of queued recordings, run to its end by the account poller after every
  // successful check; nothing when empty.
  std::function<void()> recover_pending;
};

}  // namespace orvale
