#pragma once
// One private connection to the sound server (PulseAudio, or PipeWire serving its protocol):
// an event thread of its own and a context. Every wait on the server has a deadline, so a hung
// server costs at most that long.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/util/result.h"

namespace orvale {

using PulseDeadline = std::chrono::steady_clock::time_point;

class PulseConnection {
 public:
  // Holds the event thread's lock: every call into the context or its streams needs it.
  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Connects to `server` ("" = the environment's choice), never starting a server. Errors: the
  // server's own text, or "The sound server did not answer in time.".
  static Result<std::unique_ptr<PulseConnection>> open(const std::string& server, PulseDeadline deadline);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  Lock lock() { return Lock(loop_); }
  pa_context* context() { return context_; }

  // With the lock held: sleeps until `done()` holds after a signal() or the deadline passes.
  // Returns done().
  bool wait(const Lock& held, PulseDeadline deadline, const std::function<bool()>& done);
  // With the lock held (callbacks run with it): wakes wait().
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // With the lock held: waits for `op` (whose callback sets `finished` and calls signal()); an
  // operation that has not finished by the deadline is cancelled, so its callback never runs.
  // False when `op` is null, was cancelled or the deadline passed.
  bool await(const Lock& held, pa_operation* op, PulseDeadline deadline, const bool& finished);

  // The context's last error as text, with the lock held.
  std::string error_text();

 private:
  PulseConnection();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// "The sound server did not answer in time."
extern const char kPulseTimeout[];

}  // namespace orvale
