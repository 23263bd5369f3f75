// Boost 1.74's Asio headers use std::exchange without including <utility>.
#include <utility>

#include "core/stt/stt_websocket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdint>
#include <future>

namespace orvale {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

// System roots plus the configured extra certificate; the peer must present a valid chain.
Result<ssl::context> make_tls_context(const std::string& ca_file) {
  // Each failure below is reported with the step that failed, so a bad extra certificate is told
  // apart from unreadable system roots.
  ssl::context tls(ssl::context::tls_client);
  error_code ec;
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                  ec);
  // The system's roots: the real service presents a certificate from a public authority.
  tls.set_default_verify_paths(ec);
  if (ec) return fail("The system's trusted certificates cannot be loaded: " + ec.message());
  if (!ca_file.empty()) {
    tls.load_verify_file(ca_file, ec);
    if (ec) return fail("The extra trusted certificate cannot be read: " + ec.message());
  }
  // With verify_peer the TLS handshake fails unless the chain verifies against the roots loaded
  // above; the name check is added per connection in set_peer_name.
  tls.set_verify_mode(ssl::verify_peer);
  return tls;
}

// Blocking socket built on asynchronous Beast I/O: every operation is posted to one strand of a
// private io_context, which one blocking runtime task runs, and the calling thread waits on a
// promise until the operation's last handler fulfils it. A shared steady timer is the deadline for
// whatever is pending; when it fires it cancels resolution and closes the TCP socket, which fails
// every operation still in progress.
class BeastSttSocket final : public SttSocket {
 public:
  // The work guard keeps ioc_.run() from returning while nothing is pending, so the I/O task lives
  // until the destructor stops it.
  BeastSttSocket(ssl::context tls, Runtime& runtime)
      : work_(net::make_work_guard(ioc_)),
        strand_(net::make_strand(ioc_)),
        tls_(std::move(tls)),
        resolver_(strand_),
        ws_(strand_, tls_),
        deadline_(strand_) {
    // The task starts in the body, after every member it may touch has been constructed.
    io_task_ = runtime.spawn_blocking([this] { ioc_.run(); });
  }

  // The shutdown is run on the strand and waited for, so no handler is touching the stream while
  // it is closed; stop() then ends run() despite the work guard, and the wait keeps members alive
  // until the task has returned.
  ~BeastSttSocket() override {
    (void)run([this](std::promise<error_code>& done) {
      disarm_deadline();
      resolver_.cancel();
      beast::get_lowest_layer(ws_).close();
      done.set_value({});
    });
    ioc_.stop();
    io_task_.wait();
  }

  BeastSttSocket(const BeastSttSocket&) = delete;
  BeastSttSocket& operator=(const BeastSttSocket&) = delete;

  // Sets up name checking, the upgrade header and the timeouts, then runs resolve, TCP connect,
  // TLS handshake and WebSocket upgrade as one chain on the strand, all under a single deadline of
  // timings.connect.
  Status connect(const SttEndpoint& endpoint, const std::string& authorization, const SttTimings& timings) {
    if (auto status = set_peer_name(endpoint.host); !status) return status;

    ws_.set_option(websocket::stream_base::decorator(
        [authorization](websocket::request_type& request) { request.set(beast::http::field::authorization, authorization); }));
    // Beast sends a ping after half the idle time without data and gives up after the rest.
    websocket::stream_base::timeout timeouts{};
    // The handshake is already bounded by the connect deadline, so Beast's own handshake timeout
    // is switched off.
    timeouts.handshake_timeout = websocket::stream_base::none();
    timeouts.idle_timeout = timings.idle;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // Each chunk of audio is one frame however large it is.
    ws_.auto_fragment(false);

    // The port is left out of the Host header only for 443; host a.test with port 8443 gives
    // "a.test:8443".
    const std::string host_header = endpoint.port == "443" ? endpoint.host : endpoint.host + ":" + endpoint.port;
    const char* step = "";
    bool timed_out = false;
    // The handlers capture endpoint, host_header, step and timed_out by reference; this is sound
    // because run() blocks this frame until finish has fulfilled the promise.
    error_code ec = run([&](std::promise<error_code>& done) {
      arm_deadline(timings.connect);
      // finish is the single exit of the chain: it stops the deadline, records which step ended it
      // and whether the deadline had fired, and wakes the caller; it is called exactly once, by
      // whichever step fails or by the upgrade.
      auto finish = [this, &done, &step, &timed_out](const char* failed_step, error_code result) {
        disarm_deadline();
        step = failed_step;
        timed_out = timed_out_;
        done.set_value(result);
      };
      resolver_.async_resolve(endpoint.host, endpoint.port, [&, finish](error_code e, tcp::resolver::results_type found) {
        if (e) return finish("resolve", e);
        beast::get_lowest_layer(ws_).async_connect(found, [&, finish](error_code e, const tcp::endpoint&) {
          if (e) return finish("connect", e);
          // Frames are small and latency matters at the end of audio: no Nagle delay.
          error_code ignored;
          beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
          ws_.next_layer().async_handshake(ssl::stream_base::client, [&, finish](error_code e) {
            if (e) return finish("TLS", e);
            // The upgrade's result goes to finish as is, so a success reports an empty error and
            // the "upgrade" step name is ignored by the caller.
            ws_.async_handshake(host_header, endpoint.path, [finish](error_code e) { finish("upgrade", e); });
          });
        });
      });
    });
    if (!ec) return {};
    // A deadline close surfaces as some other error from the step it interrupted, so timed_out,
    // not the error code, decides which message is given.
    if (timed_out) return fail("The speech service did not answer in time (" + std::string(step) + ").");
    return fail("Speech service connection failed (" + std::string(step) + "): " + ec.message());
  }

  Status send_text(std::string_view text) override { return write(true, net::buffer(text.data(), text.size())); }

  Status send_binary(std::span<const std::uint8_t> bytes) override {
    return write(false, net::buffer(bytes.data(), bytes.size()));
  }

  // Blocks for one whole message; a close from the peer is returned as a close frame carrying its
  // reason and code instead of as an error.
  Result<SttFrame> read() override {
    beast::flat_buffer buffer;
    SttFrame frame;
    bool timed_out = false;
    error_code ec = run([&](std::promise<error_code>& done) {
      ws_.async_read(buffer, [&](error_code e, std::size_t) {
        if (!e) {
          frame.kind = ws_.got_text() ? SttFrame::Kind::text : SttFrame::Kind::binary;
        } else if (e == websocket::error::closed) {
          frame.kind = SttFrame::Kind::close;
          frame.payload = std::string(ws_.reason().reason.c_str());
          frame.close_code = static_cast<std::uint16_t>(ws_.reason().code);
          // Clearing the error turns the peer's close into an ordinary result, so the caller sees
          // the close frame rather than a lost connection.
          e = {};
        }
        timed_out = timed_out_;
        done.set_value(e);
      });
    });
    // beast::error::timeout comes from the idle timeout set in connect, while a closed socket
    // after the deadline fires shows up only through timed_out.
    if (ec == beast::error::timeout) return fail("The speech service stopped answering.");
    if (ec && timed_out) return fail("The speech service did not finish in time.");
    if (ec) return fail("Speech service connection lost: " + ec.message());
    // A close frame already holds the close reason, so the read buffer is converted only for text
    // and binary messages.
    if (frame.kind != SttFrame::Kind::close) frame.payload = beast::buffers_to_string(buffer.data());
    return frame;
  }

  // Posted without waiting, so the call returns at once; the new deadline replaces any earlier one
  // and ends whatever operation is pending when it passes.
  void limit_remaining(std::chrono::milliseconds limit) override {
    net::post(strand_, [this, limit] { arm_deadline(limit); });
  }

 private:
  // Runs `start` on the strand and waits until it fulfils the promise it is handed.
  template <class Start>
  error_code run(Start start) {
    std::promise<error_code> done;
    auto result = done.get_future();
    // The lambda captures start and done by reference, which stay valid because result.get() keeps
    // this frame alive until the promise is set.
    net::post(strand_, [&] { start(done); });
    return result.get();
  }

  // An IP literal is checked against the certificate's IP addresses and gets no SNI; a host name
  // gets a name check without partial wildcards plus SNI.
  Status set_peer_name(const std::string& host) {
    SSL* ssl = ws_.next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    error_code not_address;
    net::ip::make_address(host, not_address);
    if (!not_address) {
      if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return fail("Bad speech service address.");
      return {};
    }
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
        SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
      return fail("Bad speech service host name.");
    return {};
  }

  // The text or binary flag is set on the strand right before the write, so it applies to this
  // message only; data points into the caller's memory, which outlives the blocking run().
  Status write(bool text, net::const_buffer data) {
    error_code ec = run([&](std::promise<error_code>& done) {
      ws_.text(text);
      ws_.async_write(data, [&done](error_code e, std::size_t) { done.set_value(e); });
    });
    if (ec) return fail("Speech service connection lost: " + ec.message());
    return {};
  }

  // On the strand. When the deadline passes, everything pending fails.
  void arm_deadline(std::chrono::milliseconds limit) {
    // Each arm or disarm bumps the generation: if arming gives 1 and limit_remaining arms again to
    // 2, a handler for 1 that was already queued sees the mismatch and does nothing.
    const std::uint64_t generation = ++deadline_generation_;
    deadline_.expires_after(limit);
    deadline_.async_wait([this, generation](error_code e) {
      // A handler already queued when the deadline was replaced must not cut the connection.
      if (e || generation != deadline_generation_) return;
      // Recorded before closing so that the handlers that then fail can tell a deadline from a
      // real network error.
      timed_out_ = true;
      resolver_.cancel();
      beast::get_lowest_layer(ws_).close();
    });
  }

  // Cancelling alone is not enough once the timer's handler is already queued; the generation bump
  // is what makes that handler return without closing.
  void disarm_deadline() {
    ++deadline_generation_;
    deadline_.cancel();
  }

  // Declared first so that it goes last: pending handlers are destroyed with it.
  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  net::strand<net::io_context::executor_type> strand_;
  ssl::context tls_;
  tcp::resolver resolver_;
  // WebSocket over TLS over a Beast TCP stream; get_lowest_layer reaches the TCP stream to close
  // it, and next_layer the TLS stream for the handshake and SSL handle.
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  net::steady_timer deadline_;
  // Touched on the strand only.
  std::uint64_t deadline_generation_ = 0;
  bool timed_out_ = false;
  Task<void> io_task_;
};

}  // namespace

// On a failed connect the only shared_ptr is dropped on return, so the socket's destructor shuts
// the I/O down and waits for its task before the error comes back.
Result<std::shared_ptr<SttSocket>> open_stt_socket(const SttEndpoint& endpoint, const std::string& authorization,
                                                   const SttTimings& timings, Runtime& runtime) {
  auto tls = make_tls_context(endpoint.ca_file);
  if (!tls) return tls.error();
  auto socket = std::make_shared<BeastSttSocket>(std::move(tls).value(), runtime);
  if (auto status = socket->connect(endpoint, authorization, timings); !status) return status.error();
  return std::shared_ptr<SttSocket>(std::move(socket));
}

}  // namespace orvale
