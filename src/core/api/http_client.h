#pragma once
// The HTTPS client of the process: libcurl with TLS verification always on, the proxy
// environment, TCP keep-alive, one total time limit per request (a streamed reply may trade it
// for a stall limit), and kept-alive connections that later requests reuse.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/config.h"
#include "core/util/result.h"

namespace orvale {

enum class HttpMethod { get, post, head };

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  // Extra header lines ("Name: value") on top of the client's defaults; an Accept line replaces
  // the default "Accept: */*".
  std::vector<std::string> headers;
  // Sent as given; a HEAD request sends no body.
  std::optional<std::string> body;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // The whole reply body; empty when it could not be read after the reply head arrived.
  std::string body;
};

// Bounds of one streamed reply.
struct HttpStreamLimits {
  std::uint64_t max_body_bytes = 0;  // a longer body fails the call; 0: no bound
  // When above 0, replaces the client's total time limit: the call fails when fewer than
  // `stall_bytes_per_second` arrive, on average, over `stall_time` (connecting included).
  std::chrono::seconds stall_time{0};
  long stall_bytes_per_second = 1;
};

// Takes a reply body piece by piece; a failure ends the transfer with that failure.
using HttpBodySink = std::function<Status(std::string_view piece)>;

struct HttpClientOptions {
  std::string user_agent;
  std::chrono::milliseconds total_timeout{120'000};  // connection, sending, waiting and reading
  std::chrono::seconds idle_connection_age{300};     // idle connections older than this are closed
  std::chrono::seconds keepalive_idle{30};           // first TCP keep-alive probe
  std::string extra_ca_file;                         // PEM certificate trusted besides the system's
};

// The options of the process-wide client: user agent "Orvale/<version>", the limits above and the
// configured extra certificate.
HttpClientOptions default_http_options(const AppConfig& config);

class HttpClient {
 public:
  // Builds a client. Fails when libcurl cannot be initialised or the extra certificate file cannot
  // be read as a PEM certificate.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and reads the whole reply; safe to call from several threads at once.
  // Any HTTP status is a response. Fails only when no reply head arrived (a bad address, name
  // resolution, connection, TLS, the time limit, a connection that broke after the request went
  // out), with libcurl's one-line description. A request is never sent twice.
  // Redirects are not followed and only https is spoken.
  Result<HttpResponse> perform(const HttpRequest& request);

  // Sends one request as perform does, but hands the reply body to `sink` as it arrives instead
  // of keeping it, within `limits`. Returns the reply's status (the body of any status goes to
  // `sink`). Fails as perform does, and also when the body would pass max_body_bytes (the read
  // stops before it: a declared longer length is refused before any of the body), when the
  // transfer stalls or breaks off after the reply head, or with the text of a failing `sink`;
  // `sink` may have had part of the body then.
  Result<std::uint16_t> stream(const HttpRequest& request, const HttpStreamLimits& limits, const HttpBodySink& sink);

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Handle;
  struct ExtraCa;
  HttpClient(HttpClientOptions options, std::unique_ptr<ExtraCa> extra_ca);

  struct Body;
  struct Outcome;
  // Runs one transfer with the body going to `body`, within `limits` when given.
  Outcome run(const HttpRequest& request, Body& body, const HttpStreamLimits* limits);

  std::unique_ptr<Handle> acquire();
  void release(std::unique_ptr<Handle> handle);

  HttpClientOptions options_;
  std::unique_ptr<ExtraCa> extra_ca_;
  // Idle transfer handles. Each keeps its own open connections, so taking the most recently used
  // one reuses its connection; requests running at once each get their own handle.
  std::mutex idle_mutex_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

// The process-wide client, built on first use from the configuration (concurrent first calls
// build it once). When it cannot be built the program stops: "http client: <cause>" goes to the
// standard error stream and the process aborts.
std::shared_ptr<HttpClient> http_client();

}  // namespace orvale
