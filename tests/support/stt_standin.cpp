// Boost 1.74's Asio coroutine headers use std::exchange without including <utility>.
#include <utility>

#include "support/stt_standin.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/util/file_io.h"
#include "core/util/json.h"
#include "support/speech_recognizer.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"

namespace orvale::testing {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = beast::error_code;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using WebSocket = websocket::stream<TlsStream>;

// Frames are read and written by hand after the upgrade, so that the client's fragments show.
namespace opcode {
constexpr std::uint8_t continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA;
}

// Larger frames are taken for a broken client and end the connection.
constexpr std::uint64_t kMaxFramePayload = 64u << 20;

// One frame as it came off the wire, before fragments are joined; `fin` false means continuation
// frames follow.
struct WireFrame {
  bool fin = true;
  std::uint8_t opcode = 0;
  std::string payload;  // unmasked
};

// Parses client frames by hand. Bytes the HTTP parser already read past the upgrade request are
// consumed first, so frames the client sent straight after the request are not lost.
class FrameReader {
 public:
  // `pending`: bytes already read from `stream` beyond the upgrade request.
  FrameReader(TlsStream& stream, std::string pending) : stream_(stream), pending_(std::move(pending)) {}

  // The next frame; none when the connection ended or broke.
  net::awaitable<std::optional<WireFrame>> next() {
    std::string head;
    if (!co_await take(2, head)) co_return std::nullopt;
    WireFrame frame;
    // FIN is the top bit of the first byte and the opcode is its low nibble; the three RSV bits
    // are ignored.
    frame.fin = (head[0] & 0x80) != 0;
    frame.opcode = static_cast<std::uint8_t>(head[0] & 0x0f);
    const bool masked = (head[1] & 0x80) != 0;
    // Lengths 0 to 125 are stored directly. 126 means a 2-byte big-endian length follows, and 127
    // an 8-byte one. For example, extended bytes 0x01 0x00 give 256.
    std::uint64_t length = static_cast<std::uint8_t>(head[1] & 0x7f);
    if (length >= 126) {
      std::string extended;
      if (!co_await take(length == 126 ? 2 : 8, extended)) co_return std::nullopt;
      length = 0;
      for (unsigned char c : extended) length = (length << 8) | c;
    }
    // This is checked before the payload is read, so an absurd length never causes a huge
    // allocation.
    if (length > kMaxFramePayload) co_return std::nullopt;
    std::string mask;
    // A mask key is read only when the mask bit is set, so an unmasked client frame is still
    // accepted.
    if (masked && !co_await take(4, mask)) co_return std::nullopt;
    if (!co_await take(static_cast<std::size_t>(length), frame.payload)) co_return std::nullopt;
    if (masked)
      for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i % 4];
    co_return frame;
  }

 private:
  // Fills `out` with exactly `count` bytes: first from `pending_`, then from the stream. For
  // example, with count 4 and 1 pending byte, 1 byte is copied and 3 are read. Any earlier
  // contents of `out` are overwritten. Returns false on a read error.
  net::awaitable<bool> take(std::size_t count, std::string& out) {
    out.resize(count);
    const std::size_t have = std::min(count, pending_.size());
    pending_.copy(out.data(), have);
    pending_.erase(0, have);
    if (have == count) co_return true;
    error_code ec;
    co_await net::async_read(stream_, net::buffer(out.data() + have, count - have),
                             net::redirect_error(net::use_awaitable, ec));
    co_return !ec;
  }

  TlsStream& stream_;
  std::string pending_;
};

// One unmasked, unfragmented frame, as a server sends it.
net::awaitable<bool> write_frame(TlsStream& stream, std::uint8_t code, std::string payload) {
  // Sets FIN plus the opcode, with no mask bit. The length uses the shortest form: up to 125
  // inline, up to 65535 as 126 plus 2 bytes, and otherwise 127 plus 8 bytes. For example, a
  // 300-byte payload gets 0x7e 0x01 0x2c.
  std::string frame(1, static_cast<char>(0x80 | code));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xffff) {
    frame += static_cast<char>(126);
    for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
  }
  frame += payload;
  error_code ec;
  co_await net::async_write(stream, net::buffer(frame), net::redirect_error(net::use_awaitable, ec));
  co_return !ec;
}

// Code 0 gives a close frame without a code.
// The end of a closing handshake: TLS says goodbye before the TCP connection goes, as the client
// waits for it.
net::awaitable<void> shut_down(TlsStream& stream) {
  // Errors are ignored because the connection ends either way.
  error_code ignored;
  co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ignored));
}

// The close code as two big-endian bytes; for example, 1000 becomes 0x03 0xe8. Code 0 gives an
// empty payload.
std::string close_payload(std::uint16_t code) {
  if (code == 0) return {};
  std::string payload(2, '\0');
  payload[0] = static_cast<char>(code >> 8);
  payload[1] = static_cast<char>(code & 0xff);
  return payload;
}

// Partial results go out after every half second of audio, as a live service would send them.
constexpr std::size_t kPartialEverySamples = 8'000;

// Turns little-endian 16-bit PCM into samples. An odd trailing byte is kept in `carry` and
// prefixed to the next call. For example, 5 bytes give 2 samples and carry 1 byte; the next 3
// bytes then make 4, giving 2 more samples.
std::vector<std::int16_t> samples_of(const std::string& bytes, std::string& carry) {
  std::string all = carry + bytes;
  std::vector<std::int16_t> samples(all.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto lo = static_cast<std::uint8_t>(all[2 * i]);
    auto hi = static_cast<std::uint8_t>(all[2 * i + 1]);
    // Going through uint16_t lets the high bit of `hi` become the sign of the sample.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  carry = all.size() % 2 ? all.substr(all.size() - 1) : std::string();
  return samples;
}

// A partial answer is a single token that is not final.
std::string partial_message(const std::string& text) { return tokens_message({{text, false}}); }

// Splits on whitespace; empty or all-blank text gives no words.
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

// ---- connection records and scripts ------------------------------------------------------------

std::size_t SttStandinConnection::count(SttReceivedFrame::Kind kind, const std::string& payload) const {
  // Only messages whose kind and whole payload both match exactly are counted.
  std::size_t n = 0;
  for (const auto& frame : frames)
    if (frame.kind == kind && frame.payload == payload) ++n;
  return n;
}

std::string SttStandinConnection::audio_bytes() const {
  std::string bytes;
  for (const auto& frame : frames)
    if (frame.kind == SttReceivedFrame::Kind::binary) bytes += frame.payload;
  return bytes;
}

// Any recorded empty text message counts here.
bool SttStandinConnection::got_end_of_audio() const { return count(SttReceivedFrame::Kind::text, "") > 0; }

SttStep send_when(SttStep::When when, std::string text) { return {when, SttStep::Action::send, std::move(text)}; }
SttStep send_at_end(std::string text) { return send_when(SttStep::When::end_of_audio, std::move(text)); }
// A close step carries no text; `code` becomes the close code sent.
SttStep close_at_end(std::uint16_t code) { return {SttStep::When::end_of_audio, SttStep::Action::close, {}, code}; }
SttStep drop_at(SttStep::When when) { return {when, SttStep::Action::drop, {}}; }
SttStep freeze_at(SttStep::When when) { return {when, SttStep::Action::freeze, {}}; }

// Builds {"tokens":[{"text":…,"is_final":…},…]} in compact JSON; an empty list gives "tokens":[].
std::string tokens_message(const std::vector<std::pair<std::string, bool>>& tokens) {
  Json list = Json::array();
  for (const auto& [text, is_final] : tokens) list.push_back({{"text", text}, {"is_final", is_final}});
  return dump_compact(Json{{"tokens", list}});
}

std::string finished_message() { return R"({"finished":true})"; }

// Both steps are due at the end of audio and run in this order, so the final token always precedes
// `finished`.
SttScript final_text_script(const std::string& text) {
  return {send_at_end(tokens_message({{text, true}})), send_at_end(finished_message())};
}

// ---- the server ----------------------------------------------------------------------------------

struct SttStandin::Impl {
  // Compared with the upgrade's Authorization header after "Bearer ".
  std::string key;
  Mode mode;
  TempDir dir;
  std::string ca_path;

  // Guards every field from here down to `held_finals`. These are shared between the io_context
  // thread and the test's thread.
  mutable std::mutex mutex;
  // Notified by update() only, which is what wait_for() sleeps on.
  mutable std::condition_variable changed;
  std::vector<SttStandinConnection> connections;
  std::deque<SttScript> scripts;
  SttScript default_script;
  std::chrono::milliseconds final_delay{0};
  // Connection indices whose final answer is held; they may be added before that connection
  // arrives.
  std::set<std::size_t> held_finals;

  // After the guarded state: the coroutines destroyed with the io_context must not outlive it.
  ssl::context tls{ssl::context::tls_server};
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  // Progress of one connection, as its script's moments see it.
  struct Progress {
    bool config = false;
    bool end_of_audio = false;
  };

  // Applies `change` under the lock, then notifies after unlocking. Indices stay valid because
  // `connections` only ever grows.
  template <class F>
  void update(std::size_t index, F change) {
    {
      std::lock_guard lock(mutex);
      change(connections[index]);
    }
    changed.notify_all();
  }

  // Used for close frames; other messages are pushed directly in converse.
  void record(std::size_t index, SttReceivedFrame::Kind kind, std::string payload) {
    update(index, [&](SttStandinConnection& c) {
      c.frames.push_back({kind, std::move(payload), std::chrono::steady_clock::now()});
    });
  }

  // Pushed scripts are handed out first in, first out. Once they are gone, each connection gets
  // its own copy of the default script.
  SttScript next_script() {
    std::lock_guard lock(mutex);
    if (scripts.empty()) return default_script;
    SttScript script = std::move(scripts.front());
    scripts.pop_front();
    return script;
  }

  // Steps due at `upgraded` are always due, since this is only called after the upgrade.
  static bool due(const SttStep& step, const Progress& progress) {
    switch (step.when) {
      case SttStep::When::upgraded:
        return true;
      case SttStep::When::config:
        return progress.config;
      case SttStep::When::end_of_audio:
        return progress.end_of_audio;
    }
    return false;
  }

  static net::awaitable<bool> send_text(TlsStream& ws, const std::string& text) {
    co_return co_await write_frame(ws, opcode::text, text);
  }

  // Runs the steps whose moment has come. True when the connection is over for the stand-in.
  net::awaitable<bool> run_steps(TlsStream& ws, FrameReader& reader, const SttScript& script, std::size_t& next,
                                 const Progress& progress) {
    // Steps run strictly in order. A step not yet due blocks all later ones, even those already
    // due. For example, in [config step, upgraded step] the second waits for the config message.
    while (next < script.size() && due(script[next], progress)) {
      const SttStep& step = script[next++];
      switch (step.action) {
        case SttStep::Action::send:
          if (!co_await send_text(ws, step.text)) co_return true;
          break;
        case SttStep::Action::close: {
          if (!co_await write_frame(ws, opcode::close, close_payload(step.close_code))) co_return true;
          // The client's close answer (or its going away) ends it; nothing more is recorded.
          for (;;) {
            auto frame = co_await reader.next();
            if (!frame) co_return true;
            if (frame->opcode == opcode::close) break;
          }
          co_await shut_down(ws);
          co_return true;
        }
        case SttStep::Action::drop: {
          error_code ignored;
          // Closes only the TCP socket: no close frame and no TLS shutdown are sent.
          beast::get_lowest_layer(ws).socket().close(ignored);
          co_return true;
        }
        case SttStep::Action::freeze: {
          // A timer at the maximum time point never fires, so the coroutine stays parked until the
          // io_context is stopped. serve() then never marks the connection ended.
          net::steady_timer forever(ioc, net::steady_timer::time_point::max());
          error_code ignored;
          co_await forever.async_wait(net::redirect_error(net::use_awaitable, ignored));
          co_return true;
        }
      }
    }
    co_return false;
  }

  // Waits while the final answer of connection `index` is held.
  net::awaitable<void> wait_released(std::size_t index) {
    // Polls every 5 ms, because hold_final() and release_final() notify nothing. Returns at once
    // if the index is not held.
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (!held_finals.contains(index)) co_return;
      }
      net::steady_timer tick(ioc, std::chrono::milliseconds(5));
      error_code ignored;
      co_await tick.async_wait(net::redirect_error(net::use_awaitable, ignored));
    }
  }

  // The recognising mode: partial text while audio comes, the final words at its end.
  net::awaitable<bool> recognise(TlsStream& ws, SpeechRecognizer& recognizer, const SttReceivedFrame& frame,
                                 std::string& carry, std::size_t& since_partial, std::string& last_partial,
                                 std::size_t index) {
    // Partials are checked once at least 8000 samples have arrived, which is half a second at 16
    // kHz. The counter is reset to 0 rather than reduced. For example, three 3000-sample frames
    // reach 9000 and trigger a check, and the extra 1000 are dropped from the count.
    if (frame.kind == SttReceivedFrame::Kind::binary) {
      auto samples = samples_of(frame.payload, carry);
      recognizer.feed(samples);
      since_partial += samples.size();
      if (since_partial < kPartialEverySamples) co_return false;
      since_partial = 0;
      std::string partial = recognizer.partial();
      // An empty or unchanged guess sends nothing, so identical partials are never repeated.
      if (partial.empty() || partial == last_partial) co_return false;
      last_partial = partial;
      // Built outside the coroutine body's braces: GCC 12 rejects initializer lists here.
      co_return !co_await send_text(ws, partial_message(partial));
    }
    // Here any empty text message is taken as the end of audio. Other text, such as the config, is
    // ignored.
    if (frame.kind != SttReceivedFrame::Kind::text || !frame.payload.empty()) co_return false;
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex);
      // The delay is read before the hold is waited out, so a delay changed during a hold is not
      // seen by this answer.
      delay = final_delay;
    }
    co_await wait_released(index);
    if (delay.count() > 0) {
      net::steady_timer slow(ioc, delay);
      error_code ignored;
      co_await slow.async_wait(net::redirect_error(net::use_awaitable, ignored));
    }
    std::vector<std::pair<std::string, bool>> tokens;
    // Words become final tokens, with a leading space after the first. For example, "hello world"
    // gives "hello" and " world". No words gives an empty token list.
    for (const auto& word : words_of(recognizer.finish())) {
      std::string text = tokens.empty() ? word : " " + word;
      tokens.emplace_back(std::move(text), true);
    }
    if (!co_await send_text(ws, tokens_message(tokens))) co_return true;
    // After `finished` the result is false, so converse keeps reading until the client closes.
    co_return !co_await send_text(ws, finished_message());
  }

  net::awaitable<void> serve(tcp::socket socket) {
    // Indices are given in accept order under the lock, matching the positions in connections().
    std::size_t index;
    {
      std::lock_guard lock(mutex);
      connections.emplace_back();
      index = connections.size() - 1;
    }
    // `ended` is set however converse returns, except when a freeze step parks it forever.
    co_await converse(std::move(socket), index);
    update(index, [](SttStandinConnection& c) { c.ended = true; });
  }

  net::awaitable<void> converse(tcp::socket socket, std::size_t index) {
    error_code ec;
    auto token = net::redirect_error(net::use_awaitable, ec);
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), tls);
    co_await stream.async_handshake(ssl::stream_base::server, token);
    // A failed handshake leaves the connection recorded, with no target and never upgraded.
    if (ec) co_return;

    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    co_await http::async_read(stream, buffer, request, token);
    if (ec) co_return;
    // A missing header gives an empty string.
    std::string authorization(request[http::field::authorization]);
    update(index, [&](SttStandinConnection& c) {
      c.authorization = authorization;
      c.target = std::string(request.target());
    });
    // A non-upgrade request and a wrong key get the same 401 with a JSON error body, and the
    // connection then ends.
    if (!websocket::is_upgrade(request) || authorization != "Bearer " + key) {
      http::response<http::string_body> refusal{http::status::unauthorized, request.version()};
      refusal.set(http::field::content_type, "application/json");
      refusal.body() = R"({"error_message":"Invalid API key"})";
      refusal.prepare_payload();
      co_await http::async_write(stream, refusal, token);
      co_return;
    }

    WebSocket upgrade(std::move(stream));
    co_await upgrade.async_accept(request, token);
    if (ec) co_return;
    update(index, [](SttStandinConnection& c) { c.upgraded = true; });
    TlsStream& ws = upgrade.next_layer();
    // The flat_buffer may hold bytes past the request, namely frames the client sent early. The
    // reader consumes these first.
    FrameReader reader(ws, beast::buffers_to_string(buffer.data()));

    std::unique_ptr<SpeechRecognizer> recognizer;
    // If the model cannot be loaded, the connection ends right after the upgrade without reading
    // anything.
    if (mode == Mode::recognising && !(recognizer = SpeechRecognizer::create())) co_return;
    // Only scripted connections take a script, so recognising connections leave pushed scripts
    // untouched.
    const SttScript script = mode == Mode::scripted ? next_script() : SttScript{};
    std::size_t next = 0;
    Progress progress;
    std::string carry, last_partial;
    std::size_t since_partial = 0;

    // Steps due at `upgraded` run before any client frame is read.
    if (co_await run_steps(ws, reader, script, next, progress)) co_return;
    // Reused across iterations, so continuation frames append to the payload of the message
    // started before them.
    SttReceivedFrame message;  // being assembled from its frames
    for (;;) {
      auto wire = co_await reader.next();
      if (!wire) co_return;
      switch (wire->opcode) {
        case opcode::ping:
          // A ping's payload is echoed back in the pong.
          if (!co_await write_frame(ws, opcode::pong, wire->payload)) co_return;
          continue;
        case opcode::pong:
          continue;
        case opcode::close:
          // The reason is what follows the 2-byte code. The echo sends back only the code, or
          // nothing when the client sent none. The TLS shutdown happens only if the echo was
          // written.
          record(index, SttReceivedFrame::Kind::close, wire->payload.size() > 2 ? wire->payload.substr(2) : "");
          if (co_await write_frame(ws, opcode::close, wire->payload.substr(0, 2))) co_await shut_down(ws);
          co_return;
        case opcode::text:
        case opcode::binary:
          message.kind = wire->opcode == opcode::text ? SttReceivedFrame::Kind::text : SttReceivedFrame::Kind::binary;
          message.payload = std::move(wire->payload);
          message.wire_frames = 1;
          break;
        case opcode::continuation:
          message.payload += wire->payload;
          ++message.wire_frames;
          break;
        default:
          co_return;  // no such frame in the protocol
      }
      // A message that is not final waits for its continuation frames before it is recorded or
      // answered.
      if (!wire->fin) continue;
      message.at = std::chrono::steady_clock::now();
      bool audio_ended = false;
      if (message.kind == SttReceivedFrame::Kind::text) {
        // The first complete text message counts as the config. An empty text message after it
        // marks the end of audio. For example, "{…}", binary frames, then "" set config and then
        // end_of_audio.
        if (progress.config && message.payload.empty()) audio_ended = progress.end_of_audio = true;
        progress.config = true;
      }
      // Recorded before any answer goes out, so a test sees the message no later than the reply to
      // it.
      update(index, [&](SttStandinConnection& c) { c.frames.push_back(message); });
      if (recognizer &&
          co_await recognise(ws, *recognizer, message, carry, since_partial, last_partial, index))
        co_return;
      // In the scripted mode, a hold delays the steps due at the end of audio. recognise() does
      // its own waiting.
      if (audio_ended && !recognizer) co_await wait_released(index);
      if (co_await run_steps(ws, reader, script, next, progress)) co_return;
    }
  }

  net::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(net::redirect_error(net::use_awaitable, ec));
      // Any accept error ends the loop, and no further connections are taken.
      if (ec) co_return;
      error_code ignored;
      // Disabling Nagle sends small frames at once instead of batching them.
      socket.set_option(tcp::no_delay(true), ignored);
      // Every connection runs as its own coroutine on the single io_context thread. Shared state
      // is touched only under `mutex`.
      net::co_spawn(ioc, serve(std::move(socket)), net::detached);
    }
  }
};

// Writes the certificate for clients, then listens on an ephemeral loopback port before the thread
// starts, so url() and endpoint() are valid as soon as construction returns.
SttStandin::SttStandin(std::string key, Mode mode) : impl_(std::make_unique<Impl>()) {
  impl_->key = std::move(key);
  impl_->mode = mode;
  const TestCertificate certificate = make_test_certificate();
  impl_->ca_path = (impl_->dir / "stt-standin.pem").string();
  // A certificate file that cannot be written makes construction throw.
  if (!write_file_atomic(impl_->ca_path, certificate.certificate_pem))
    throw std::runtime_error("stand-in: certificate file");
  impl_->tls.use_certificate_chain(net::buffer(certificate.certificate_pem));
  impl_->tls.use_private_key(net::buffer(certificate.private_key_pem), ssl::context::pem);

  tcp::endpoint local(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  net::co_spawn(impl_->ioc, impl_->accept_loop(), net::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

// stop() makes run() return, and join() waits for the thread. Parked coroutines are then destroyed
// with the io_context, before the guarded state, as the member order requires.
SttStandin::~SttStandin() {
  impl_->ioc.stop();
  impl_->thread.join();
}

std::string SttStandin::url() const {
  return "wss://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

std::string SttStandin::ca_file() const { return impl_->ca_path; }

SttEndpoint SttStandin::endpoint() const {
  SttEndpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = std::to_string(impl_->acceptor.local_endpoint().port());
  endpoint.ca_file = impl_->ca_path;
  return endpoint;
}

void SttStandin::push_script(SttScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.push_back(std::move(script));
}

void SttStandin::set_default_script(SttScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_script = std::move(script);
}

// Works before connection `index` exists, because holds are looked up by index when its end of
// audio arrives.
void SttStandin::hold_final(std::size_t index) {
  std::lock_guard lock(impl_->mutex);
  impl_->held_finals.insert(index);
}

// A waiting connection notices the release within one 5 ms poll.
void SttStandin::release_final(std::size_t index) {
  std::lock_guard lock(impl_->mutex);
  impl_->held_finals.erase(index);
}

void SttStandin::set_final_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->final_delay = delay;
}

std::vector<SttStandinConnection> SttStandin::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

// `ready` is checked under the lock on each notify from update(). Holding, releasing or changing
// scripts does not wake it. Returns the predicate's last value.
bool SttStandin::wait_for(const std::function<bool(const std::vector<SttStandinConnection>&)>& ready,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return ready(impl_->connections); });
}

bool SttStandin::wait_ended(std::size_t index, std::chrono::milliseconds timeout) const {
  // The size check lets this be called before connection `index` has arrived.
  return wait_for([index](const auto& c) { return c.size() > index && c[index].ended; }, timeout);
}

}  // namespace orvale::testing
