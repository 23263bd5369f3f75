#include "core/stt/stt_endpoint.h"

#include <charconv>

namespace orvale {

Result<SttEndpoint> parse_stt_host(std::string_view configured, std::string ca_file) {
  std::string_view rest = configured;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    if (rest.substr(0, scheme) != "wss") return fail("The speech service address must use wss://.");
    rest.remove_prefix(scheme + 3);
  }
  // Everything from the first slash on is dropped, so the endpoint keeps its default path.
  if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);

  SttEndpoint endpoint;
  endpoint.ca_file = std::move(ca_file);
  std::string_view host = rest;
  if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Rejects "", "80a", "0" and "70000"; a port of 1 to 65535 keeps its text as written.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return fail("The speech service address has a bad port.");
    endpoint.port = std::string(port);
    host = rest.substr(0, colon);
  }
  if (host.empty()) return fail("The speech service address has no host.");
  endpoint.host = std::string(host);
  return endpoint;
}

Result<SttEndpoint> configured_stt_endpoint(const AppConfig& config) {
  return parse_stt_host(config.stt_host, config.ca_file);
}

bool is_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace orvale
