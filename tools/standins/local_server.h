#pragma once
// The maker's server as a session on this machine needs it: the API, the sign-in page of the site
// and the update manifest, all on one HTTPS origin on 127.0.0.1. A device code is confirmed by
// opening its sign-in page; the next poll then hands out a device token.

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "support/server_standin.h"

namespace orvale::standins {

// The key that app/session hands out and the speech stand-in accepts.
inline constexpr const char* kSpeechKey = "local-speech-key";
inline constexpr const char* kDeviceToken = "local-device-token";

class LocalServer {
 public:
  // `say` gets one line for every request and for every sign-in step (with a curl command that
  // trusts `ca_file` to confirm from a terminal). With `confirm_at_once`, a code counts as
  // confirmed as soon as it is issued (no page needs to be opened).
  LocalServer(const testing::TestCertificate& certificate, std::string ca_file,
              std::function<void(const std::string&)> say, bool confirm_at_once);
  // Stops watching, then serving.
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // "https://127.0.0.1:<port>": the API, site and update host at once.
  std::string origin() const;

 private:
  void script_static_routes();
  void issue_next_code();
  void watch();
  void handle(const testing::RecordedRequest& request);

  testing::ServerStandin server_;
  const std::string ca_file_;
  std::function<void(const std::string&)> say_;
  const bool confirm_at_once_;

  // Touched by the constructor and then by the watcher only.
  std::string next_code_;         // the code the next device/start answers with
  std::set<std::string> issued_;  // codes handed out so far
  std::atomic<bool> stopping_{false};
  std::thread watcher_;  // last: started once everything above exists
};

}  // namespace orvale::standins
