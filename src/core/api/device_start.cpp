/*
 * Reads the device/start reply and derives what a browser sign-in shows and sends: the grouped
 * code, the sign-in page address and the device name. The code is split by characters, not bytes,
 * and percent-encoded with libcurl before it enters the address.
 */
#include "core/api/device_start.h"

#include <curl/curl.h>

#include <memory>

#include "core/util/unicode_text.h"

namespace orvale {

std::optional<DeviceStart> read_device_start(const Json& reply) {
  const Json *code = nullptr, *poll = nullptr;
  if (reply.is_object()) {
    if (auto it = reply.find("code"); it != reply.end()) code = &*it;
    if (auto it = reply.find("poll"); it != reply.end()) poll = &*it;
  } else if (reply.is_array() && reply.size() == 2) {
    code = &reply[0];
    poll = &reply[1];
  }
  // Both members must be strings, so a numeric code or a missing poll gives none.
  if (!code || !poll || !code->is_string() || !poll->is_string()) return std::nullopt;
  return DeviceStart{code->get<std::string>(), poll->get<std::string>()};
}

std::string display_code(std::string_view code) {
  // The split falls after the bytes of four whole characters, so a multibyte character is never
  // cut apart.
  const std::size_t split = utf8_prefix_bytes(code, 4);
  return std::string(code.substr(0, split)) + "-" + std::string(code.substr(split));
}

std::string sign_in_page_url(std::string_view site_url, std::string_view code) {
  const std::string prefix = std::string(site_url) + "/orvale/connect?code=";
  // A length of 0 would make libcurl measure the text itself.
  if (code.empty()) return prefix;
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, code.data(), static_cast<int>(code.size())), &curl_free);
  // When curl_easy_escape returns null, only the prefix is returned.
  return prefix + (escaped ? escaped.get() : "");
}

std::string device_name(const EnvLookup& env) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
    if (auto value = env(name); value && is_utf8(*value)) return *value;
  return "linux";
}

}  // namespace orvale
