// Boost.Beast is slow to compile: keep all of it in this one file.
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
// Asio's fences are invisible to ThreadSanitizer; its own locks still order everything here.
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <utility>  // must precede Boost 1.74's coroutine headers

#include "support/server_standin.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace orvale::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Lower-cases byte by byte through unsigned char so that bytes above 127 don't reach tolower as
// negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Queued replies are each used once, in order, before the standing reply. Either part may be
// absent.
struct Route {
  std::deque<StandinReply> queued;
  std::optional<StandinReply> standing;
};

}  // namespace

StandinReply json_reply(unsigned status, const Json& body) {
  StandinReply reply;
  reply.status = status;
  reply.body = dump_compact(body);
  return reply;
}

// Scans in the order sent, so the first of several same-named headers wins, compared regardless of
// letter case.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (lower(key) == wanted) return value;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(lower(header.first));
  return names;
}

// The io thread runs the accept loop and every connection coroutine. The test thread reaches
// routes, requests and counters only under `mutex`, and reaches `released` and `gate` only through
// posts to io.
struct ServerStandin::Impl {
  // Declared before the io_context, so connections still suspended at shutdown are destroyed
  // (with the io_context) while the TLS context exists.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Held replies wait on this timer until release() cancels it; only the io thread touches both.
  asio::steady_timer gate{io, asio::steady_timer::time_point::max()};
  // Set on the io thread by release(). Replies read after that skip the gate, while cancelling the
  // gate wakes those already waiting.
  bool released = false;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Keyed by method and path without query, for example ("GET", "/v1/x"). Entries come into being
  // only through on() or once().
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<RecordedRequest> requests;
  // Doubles as the source of connection ids, so the first accepted connection is 1.
  std::size_t connections = 0;
  std::size_t piece_bytes_sent = 0;

  // Tries queued replies first, then the standing reply, which is copied so it can be reused. A
  // route whose queue is used up and that has no standing reply answers 404, just like an unknown
  // route.
  StandinReply reply_for(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = routes.find({method, path});
    if (it == routes.end()) return json_reply(404, Json{{"error", "no route"}});
    Route& route = it->second;
    if (!route.queued.empty()) {
      StandinReply reply = std::move(route.queued.front());
      route.queued.pop_front();
      return reply;
    }
    if (route.standing) return *route.standing;
    return json_reply(404, Json{{"error", "no route"}});
  }

  // Notifies after the lock is dropped; this wakes wait_for_requests on the test thread.
  void record(RecordedRequest request) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
    }
    changed.notify_all();
  }

  // Each socket gets its own detached coroutine, so one delayed or held reply doesn't stop other
  // connections from being accepted and served.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      std::size_t id;
      {
        std::lock_guard lock(mutex);
        // The id is taken under the mutex because connections_accepted() reads the counter from
        // the test thread.
        id = ++connections;
      }
      asio::co_spawn(io, serve(std::move(socket), id), asio::detached);
    }
  }

  // Sends `reply` as a head and then its body piece by piece, each after `piece_delay`.
  asio::awaitable<void> send_in_pieces(beast::ssl_stream<beast::tcp_stream>& stream, const StandinReply& reply) {
    const auto status = static_cast<http::status>(reply.status);
    // The head is written by hand and always says Connection: close, with either chunked coding or
    // the full length. For example, status 200 gives "HTTP/1.1 200 OK".
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(http::obsolete_reason(status)) +
                       "\r\nContent-Type: " + reply.content_type + "\r\nConnection: close\r\n" +
                       (reply.chunked ? std::string("Transfer-Encoding: chunked")
                                      : "Content-Length: " + std::to_string(reply.body.size())) +
                       "\r\n\r\n";
    co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
    // A 10-byte body with piece_bytes 4 goes out as 4, 4 and 2 bytes, with the delay waited before
    // each piece, the first one included.
    for (std::size_t at = 0; at < reply.body.size(); at += reply.piece_bytes) {
      if (reply.piece_delay.count() > 0) {
        asio::steady_timer timer(io, reply.piece_delay);
        co_await timer.async_wait(asio::use_awaitable);
      }
      const std::string_view piece = std::string_view(reply.body).substr(at, reply.piece_bytes);
      std::string framed;
      if (reply.chunked) {
        char size[20];
        // The chunk size line is hex, so 10 bytes give "a\r\n". 20 chars hold up to 16 hex digits,
        // CRLF and the terminator.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        framed = std::string(size) + std::string(piece) + "\r\n";
      }
      co_await asio::async_write(stream, reply.chunked ? asio::buffer(framed) : asio::buffer(piece.data(), piece.size()),
                                 asio::use_awaitable);
      // Counted only after the write completed, so the total reflects bytes the socket accepted.
      std::lock_guard lock(mutex);
      piece_bytes_sent += piece.size();
    }
    // The zero-length chunk ends a chunked body.
    if (reply.chunked) co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")), asio::use_awaitable);
  }

  asio::awaitable<void> serve(tcp::socket socket, std::size_t connection) {
    try {
      beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      // The buffer lives across loop iterations, so bytes of a following request read together
      // with this one are kept for the next read.
      beast::flat_buffer buffer;
      for (;;) {
        http::request<http::string_body> request;
        co_await http::async_read(stream, buffer, request, asio::use_awaitable);

        RecordedRequest recorded;
        recorded.method = std::string(request.method_string());
        recorded.target = std::string(request.target());
        for (const auto& field : request)
          recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        recorded.body = request.body();
        recorded.connection = connection;
        // The query is cut off for route lookup only; the recorded target keeps it, so "/v1/x?a=1"
        // looks up "/v1/x".
        const std::string path = recorded.target.substr(0, recorded.target.find('?'));
        const std::string method = recorded.method;
        // Recorded before any hold or delay, so wait_for_requests sees a request even while its
        // reply is still waiting.
        record(std::move(recorded));

        StandinReply reply = reply_for(method, path);
        // The gate expires at time_point::max, so it waits until release() cancels it. The error
        // is captured so that the cancel doesn't throw.
        if (reply.held && !released) {
          boost::system::error_code cancelled;
          co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
        }
        if (reply.delay.count() > 0) {
          asio::steady_timer timer(io, reply.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        // Dropped, raw and piecewise replies all end the connection, whatever keep-alive the
        // request asked for.
        if (reply.drop) co_return;  // the socket closes without a word
        if (reply.raw) {
          co_await asio::async_write(stream, asio::buffer(*reply.raw), asio::use_awaitable);
          co_return;
        }
        if (reply.piece_bytes > 0) {
          co_await send_in_pieces(stream, reply);
          co_return;
        }
        // Beast derives this from the request's version and Connection header; HTTP/1.1 stays open
        // unless "close" is sent.
        const bool keep_alive = request.keep_alive();
        if (request.method() == http::verb::head) {
          // HEAD gets the Content-Length the body would have, but no body.
          http::response<http::empty_body> response{static_cast<http::status>(reply.status), request.version()};
          response.set(http::field::content_type, reply.content_type);
          response.content_length(reply.body.size());
          response.keep_alive(keep_alive);
          co_await http::async_write(stream, response, asio::use_awaitable);
        } else {
          http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
          // Content-Type is set only for a non-empty body; prepare_payload then sets
          // Content-Length from the body.
          if (!reply.body.empty()) response.set(http::field::content_type, reply.content_type);
          response.body() = reply.body;
          response.keep_alive(keep_alive);
          response.prepare_payload();
          co_await http::async_write(stream, response, asio::use_awaitable);
        }
        // With keep-alive the loop reads the next request on the same connection.
        if (!keep_alive) co_return;
      }
    } catch (const std::exception&) {
      // The client went away or the handshake failed (an untrusted certificate): end quietly.
    }
  }
};

// The certificate and key are loaded before listening. Port 0 makes the system pick a free port,
// which port() reads back.
ServerStandin::ServerStandin(const TestCertificate& certificate) : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain(asio::buffer(certificate.certificate_pem));
  impl_->tls.use_private_key(asio::buffer(certificate.private_key_pem), asio::ssl::context::pem);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The accept loop is spawned before run() starts, so io has work and run() doesn't return at
  // once.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  // The raw Impl pointer stays valid because the destructor joins this thread before impl_ is
  // destroyed.
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

ServerStandin::~ServerStandin() {
  // stop() makes run() return, leaving coroutines suspended; they are destroyed along with io
  // after the join, while `tls` still exists.
  impl_->io.stop();
  impl_->thread.join();
}

unsigned short ServerStandin::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string ServerStandin::origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

// Replaces any earlier standing reply for the route and leaves its queued replies untouched.
void ServerStandin::on(std::string method, std::string path, StandinReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}].standing = std::move(reply);
}

void ServerStandin::once(std::string method, std::string path, StandinReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}].queued.push_back(std::move(reply));
}

// Posted to the io thread because only that thread touches `released` and `gate`.
void ServerStandin::release() {
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->released = true;
    impl->gate.cancel();
  });
}

// Returns a copy taken under the lock, so the caller never shares the vector with the io thread.
std::vector<RecordedRequest> ServerStandin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t ServerStandin::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

bool ServerStandin::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The predicate is checked first, so enough recorded requests return true at once without
  // waiting.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

std::size_t ServerStandin::piece_bytes_sent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->piece_bytes_sent;
}

std::size_t ServerStandin::connections_accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace orvale::testing
