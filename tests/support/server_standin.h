#pragma once
// A local stand-in of the maker's server: HTTPS on 127.0.0.1 at an ephemeral port, answering each
// route from a script (a reply, a status, a delay, a dropped connection) and recording every
// request. It runs on its own thread; connections are kept alive and may overlap.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"
#include "support/test_cert.h"

namespace orvale::testing {

struct StandinReply {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // waited before answering (other connections go on)
  bool held = false;                   // answered only once release() was called
  bool drop = false;                   // close the connection without an answer
  std::optional<std::string> raw;      // bytes sent as the whole answer, then the connection closes
  // When above 0 the body goes out in pieces of this many bytes, `piece_delay` before each, and the
  // connection closes after it; `chunked` sends it with chunked coding instead of a length.
  std::size_t piece_bytes = 0;
  std::chrono::milliseconds piece_delay{0};
  bool chunked = false;
};

// A reply with `status` and `body` as compact JSON.
StandinReply json_reply(unsigned status, const Json& body);

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  std::size_t connection = 0;  // 1 for the first accepted connection, 2 for the next...

  // The first header of this name (any letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // Header names in the order sent, lower-cased.
  std::vector<std::string> header_names() const;
};

class ServerStandin {
 public:
  // Starts serving `certificate` on 127.0.0.1 at a port the system picks.
  explicit ServerStandin(const TestCertificate& certificate);
  // Stops at once: pending delays are abandoned and every connection is closed.
  ~ServerStandin();
  ServerStandin(const ServerStandin&) = delete;
  ServerStandin& operator=(const ServerStandin&) = delete;

  unsigned short port() const;
  // "https://127.0.0.1:<port>".
  std::string origin() const;

  // Every `method` request for `path` (without the query) gets `reply` once the queued replies are
  // used up. Requests without a script get 404 {"error":"no route"}.
  void on(std::string method, std::string path, StandinReply reply);
  // Queues a reply for the next `method` request for `path`; queued replies are used in order.
  void once(std::string method, std::string path, StandinReply reply);

  // Lets every held reply go, now and from then on.
  void release();

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `count` requests were recorded; false after `timeout`.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::size_t connections_accepted() const;
  // Body bytes of replies sent in pieces that went out so far (taken by the system for sending).
  std::size_t piece_bytes_sent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale::testing
