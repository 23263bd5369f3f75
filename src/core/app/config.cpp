/*
 * Resolves the service origins and the update key from the environment, with build-time fallbacks.
 * origin normalises each host by dropping trailing slashes and adding a scheme when none is given.
 */
#include "core/app/config.h"

#include <string_view>

namespace orvale {

namespace {

std::string origin(const EnvLookup& env, const char* name, std::string_view built_in,
                   std::string_view scheme) {
  auto value = env(name);
  std::string host = value && !value->empty() ? *value : std::string(built_in);
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.find("://") == std::string::npos) host = std::string(scheme) + "://" + host;
  return host;
}

}  // namespace

AppConfig load_app_config(const EnvLookup& env) {
  AppConfig config;
  config.api_host = origin(env, "ORVALE_API_HOST", ORVALE_DEFAULT_API_HOST, "https");
  config.site_host = origin(env, "ORVALE_SITE_HOST", ORVALE_DEFAULT_SITE_HOST, "https");
  config.stt_host = origin(env, "ORVALE_STT_HOST", ORVALE_DEFAULT_STT_HOST, "wss");
  config.update_host = origin(env, "ORVALE_UPDATE_HOST", ORVALE_DEFAULT_UPDATE_HOST, "https");
  auto key = env("ORVALE_UPDATE_PUBKEY");
  config.update_key = key && !key->empty() ? *key : ORVALE_DEFAULT_UPDATE_PUBKEY;
  // An empty ORVALE_CA_FILE is copied as it stands and leaves ca_file empty.
  if (auto ca = env("ORVALE_CA_FILE")) config.ca_file = *ca;
  return config;
}

}  // namespace orvale
