#pragma once
// The speech-service connection: a WebSocket over TLS (Boost.Beast). Kept apart from the stream
// logic because it is slow to compile.

#include <memory>
#include <string>

#include "core/stt/stt_endpoint.h"
#include "core/stt/stt_socket.h"
#include "core/util/result.h"
#include "core/util/runtime.h"

namespace orvale {

// Connects to `endpoint` and upgrades with the header `Authorization: <authorization>`. The
// certificate is checked against the system's roots plus `endpoint.ca_file`, and against the host
// name (or IP address). Resolution, TCP, TLS and the upgrade together get `timings.connect`; once
// open, a peer silent for `timings.idle` (pinged halfway) counts as dead. The connection's I/O runs
// as one blocking task on `runtime` until the socket is released. Fails with a description of the
// step that failed. The client never starts a close handshake: releasing the socket just ends it.
Result<std::shared_ptr<SttSocket>> open_stt_socket(const SttEndpoint& endpoint, const std::string& authorization,
                                                   const SttTimings& timings, Runtime& runtime);

}  // namespace orvale
