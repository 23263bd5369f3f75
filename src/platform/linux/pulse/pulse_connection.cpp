/*
 * Runs one threaded PulseAudio event loop and context per connection and offers blocking waits
 * bound by deadlines. open starts the loop, connects, and waits for the context to settle. wait
 * sleeps on the loop until a predicate holds, woken by signal() from state, operation or timer
 * callbacks, with a one-shot timer armed at the deadline. await builds on wait for a single
 * operation. All of them run with the loop's lock held, which the callbacks also hold.
 */
#include "platform/linux/pulse/pulse_connection.h"

namespace orvale {

const char kPulseTimeout[] = "The sound server did not answer in time.";

namespace {

struct Timer {
  PulseConnection* connection;
  bool fired = false;
};

// Runs on the event thread with the lock held; `fired` lets wait stop even while done() is still
// false.
void on_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* timer = static_cast<Timer*>(userdata);
  timer->fired = true;
  timer->connection->signal();
}

void on_context_state(pa_context*, void* userdata) { static_cast<PulseConnection*>(userdata)->signal(); }

}  // namespace

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {}

PulseConnection::~PulseConnection() {
  // Null when pa_threaded_mainloop_new failed, so nothing was started.
  if (!loop_) return;
  {
    Lock held(loop_);
    if (context_) {
      // The state callback is cleared first, so disconnecting cannot call signal() on this
      // half-destroyed object.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
  }
  // Called only after the lock is released, since stopping must not happen with the loop locked.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

Result<std::unique_ptr<PulseConnection>> PulseConnection::open(const std::string& server, PulseDeadline deadline) {
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  if (!connection->loop_ || pa_threaded_mainloop_start(connection->loop_) < 0)
    return fail("The sound server's event loop did not start.");

  // Declared after `connection`, so on every return the lock is released before the connection's
  // destructor runs.
  auto held = connection->lock();
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->loop_);
  connection->context_ = pa_context_new(api, "Orvale");
  if (!connection->context_) return fail("The sound server's context could not be created.");
  pa_context* context = connection->context_;
  pa_context_set_state_callback(context, on_context_state, connection.get());
  // NOAUTOSPAWN never starts a server; an empty name passes null, so libpulse picks the
  // environment's server.
  if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail(connection->error_text());

  // Settles on READY or on any failed or terminated state, for example a refused connection moving
  // to FAILED and waking this through on_context_state.
  const bool settled = connection->wait(held, deadline, [&] {
    const auto state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!settled) return fail(kPulseTimeout);
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return fail(connection->error_text());
  return connection;
}

bool PulseConnection::wait(const Lock&, PulseDeadline deadline, const std::function<bool()>& done) {
  if (done()) return true;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  Timer timer{this};
  // Armed on the server's real-time clock at now plus what is left: 1.2 s left puts it 1,200,000
  // µs ahead.
  pa_time_event* event = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(usec), on_timer, &timer);
  if (!event) return false;
  while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  // Freed before returning, because the event points to the local `timer`.
  pa_threaded_mainloop_get_api(loop_)->time_free(event);
  return done();
}

bool PulseConnection::await(const Lock& held, pa_operation* op, PulseDeadline deadline, const bool& finished) {
  if (!op) return false;
  const bool done = wait(held, deadline, [&] {
    return finished || pa_operation_get_state(op) != PA_OPERATION_RUNNING;
  });
  // Cancelling an unfinished operation keeps its callback from touching `finished` after this
  // returns.
  if (!done || !finished) pa_operation_cancel(op);
  pa_operation_unref(op);
  return done && finished;
}

std::string PulseConnection::error_text() {
  if (!context_) return "The sound server is not available.";
  return pa_strerror(pa_context_errno(context_));
}

}  // namespace orvale
