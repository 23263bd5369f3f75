#pragma once
// Where the outside services live. Each host is a build-time value that an environment variable
// can override for tests and local runs; ORVALE_CA_FILE adds one trusted certificate to the
// system's (verification always stays on).

#include <string>

#include "core/app/data_dir.h"

namespace orvale {

struct AppConfig {
  std::string api_host;     // origin of the maker's server, e.g. "https://kestrune.com"
  std::string site_host;    // origin of the sign-in and help pages
  std::string stt_host;     // origin of the speech service, e.g. "wss://stt-rt.soniox.com"
  std::string update_host;  // origin of the update manifest
  std::string ca_file;      // PEM file of one extra trusted certificate, or empty
  std::string update_key;   // minisign public key of update packages (Base64 of the key file)
};

// Reads the configuration: ORVALE_API_HOST, ORVALE_SITE_HOST, ORVALE_STT_HOST, ORVALE_UPDATE_HOST,
// ORVALE_UPDATE_PUBKEY and ORVALE_CA_FILE override the built-in values when set and not empty. A host without a scheme
// gets "https://" ("wss://" for the speech service); a trailing slash is dropped. Never fails.
AppConfig load_app_config(const EnvLookup& env = process_env);

}  // namespace orvale
