/*
 * Turns TERM, HUP and INT into one call on the GLib main loop through a self-pipe. The handler
 * only restores default dispositions and writes a byte to the pipe; a GLib fd watch on the read
 * end runs fired, which drains the pipe and calls the callback. The write end and per-signal flags
 * are process globals because the handler can reach nothing else.
 */
#include "platform/linux/session/quit_signals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace orvale {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// Process-wide by nature, as signal dispositions are; the handler reads them.
std::atomic<int> write_fd{-1};
// True only where install replaced the disposition; signals found ignored stay false and are never
// reset.
std::array<std::atomic<bool>, kSignals.size()> handled{};

void set_default(int signo) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signo, &action, nullptr);
}

// Only what is safe in a handler: sigaction and write.
void on_signal(int signo) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (handled[i].load()) set_default(kSignals[i]);
  const unsigned char byte = static_cast<unsigned char>(signo);
  const int fd = write_fd.load();
  // The pipe is non-blocking, so a full pipe drops the byte instead of blocking the handler; one
  // queued byte already wakes the watch.
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

void release_handlers() {
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (handled[i].exchange(false)) set_default(kSignals[i]);
}

}  // namespace

Result<std::unique_ptr<QuitSignals>> QuitSignals::install(std::function<void()> on_signal_cb) {
  if (write_fd.load() >= 0) return fail("The end signals are handled already.");
  int fds[2];
  // Close-on-exec: a restart after an update starts without them.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  std::unique_ptr<QuitSignals> signals(new QuitSignals());
  signals->on_signal_ = std::move(on_signal_cb);
  signals->read_fd_ = fds[0];
  write_fd = fds[1];

  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // All three are blocked while the handler runs, so another of them cannot interrupt it halfway.
  for (int signo : kSignals) sigaddset(&action.sa_mask, signo);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction before {};
    if (sigaction(kSignals[i], nullptr, &before) != 0) return fail(std::string("sigaction: ") + std::strerror(errno));
    if (before.sa_handler == SIG_IGN) continue;
    handled[i] = true;
    if (sigaction(kSignals[i], &action, nullptr) != 0) return fail(std::string("sigaction: ") + std::strerror(errno));
  }
  signals->watch_ = g_unix_fd_add(
      signals->read_fd_, G_IO_IN,
      +[](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<QuitSignals*>(self)->fired();
        // Removed after one run, so later bytes cause no second callback.
        return G_SOURCE_REMOVE;
      },
      signals.get());
  return signals;
}

void QuitSignals::fired() {
  // The source removes itself on return, so the destructor must not remove it again.
  watch_ = 0;
  unsigned char bytes[16];
  while (::read(read_fd_, bytes, sizeof bytes) > 0) {
  }
  if (on_signal_) on_signal_();
}

QuitSignals::~QuitSignals() {
  release_handlers();
  if (watch_) g_source_remove(watch_);
  // exchange clears the global before the close, so a late handler finds -1 and skips the write,
  // and install may run again.
  const int fd = write_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (read_fd_ >= 0) ::close(read_fd_);
}

}  // namespace orvale
