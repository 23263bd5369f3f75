#pragma once
// Where the speech service lives and how long the client waits for it.

#include <chrono>
#include <string>
#include <string_view>

#include "core/app/config.h"
#include "core/util/result.h"

namespace orvale {

struct SttEndpoint {
  std::string host;
  std::string port = "443";
  std::string path = "/transcribe-websocket";
  // One extra trusted certificate (PEM) beside the system's roots; empty for none.
  std::string ca_file;
};

struct SttTimings {
  // A keep-alive frame goes out after this long without audio.
  std::chrono::milliseconds keep_alive{15'000};
  // Name resolution, TCP, TLS and the WebSocket upgrade together.
  std::chrono::milliseconds connect{15'000};
  // From the end of audio to the service's last answer.
  std::chrono::milliseconds finish{60'000};
  // Nothing at all received for this long (a ping is sent halfway) means the connection is dead.
  std::chrono::milliseconds idle{30'000};
};

// Reads the configured service host: "wss://host", "wss://host:port" or a bare "host[:port]".
// Fails on another scheme, an empty host or a port that is not a number from 1 to 65535.
Result<SttEndpoint> parse_stt_host(std::string_view configured, std::string ca_file = {});

// The speech service of the configuration, with its extra trusted certificate.
Result<SttEndpoint> configured_stt_endpoint(const AppConfig& config);

// True when `value` can travel as an HTTP header value: no control characters but tab.
bool is_header_value(std::string_view value);

}  // namespace orvale
