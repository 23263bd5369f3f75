/*
 * Keeps one running instance per user with an flock on a lock file and a Unix socket in the same
 * folder. acquire takes the lock without waiting; the holder removes any stale socket, binds and
 * listens, and listen later serves it on a runtime task, answering "show\n" with "ok\n" and
 * calling on_second. A launch that finds the lock taken keeps asking for up to 5 s until the
 * holder confirms. The destructor stops the task before closing the socket and releasing the lock.
 */
#include "platform/linux/session/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/app/data_dir.h"

namespace orvale {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "ok\n";

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is refused.
  if (text.size() >= sizeof address.sun_path) return fail("The instance socket's path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Reads up to `size` bytes until a newline or the deadline.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Ends after 64 characters, at a newline, at the deadline, or when poll or read fails or the
  // peer closes; a partial line is returned and just fails the comparison.
  while (line.size() < 64 && (line.empty() || line.back() != '\n')) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

// Tells the first instance to show itself; true once it confirmed.
bool hand_over(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool shown = false;
  // MSG_NOSIGNAL turns a peer that already closed into an error instead of SIGPIPE; the sizes
  // leave out the string terminator.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kShow - 1))
    shown = read_line(fd, std::chrono::seconds(5)) == kShown;
  ::close(fd);
  return shown;
}

}  // namespace

Result<std::filesystem::path> SingleInstance::default_dir(const std::filesystem::path& fallback) {
  // Only an absolute runtime path is used; a relative or empty value falls back.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') return std::filesystem::path(runtime);
  if (auto created = create_data_dir(fallback); !created) return fail(created.message());
  return fallback;
}

Result<std::pair<SingleInstance::Role, std::unique_ptr<SingleInstance>>> SingleInstance::acquire(
    const std::filesystem::path& dir, const std::string& name) {
  const auto socket_path = dir / (name + ".sock");
  auto address = socket_address(socket_path);
  if (!address) return fail(address.message());
  const auto lock_path = dir / (name + ".lock");
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return fail(errno_text(lock_path.c_str()));

  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    // Any error other than the lock being held elsewhere is reported at once.
    if (errno != EWOULDBLOCK) return fail(errno_text("lock"));
    // The first instance may still be starting up: try for a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (hand_over(*address)) return std::pair{Role::handed_over, std::unique_ptr<SingleInstance>()};
      // Retried every 50 ms because connect fails until the first instance is listening.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("Another instance is running but does not answer.");
  }

  ::unlink(socket_path.c_str());  // left by an instance that ended without cleaning up
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A backlog of 8 pending launches; on any failure both descriptors are closed, which also
  // releases the lock.
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd, 8) != 0) {
    const std::string reason = errno_text(socket_path.c_str());
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return fail(reason);
  }
  return std::pair{Role::first, std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, fd, socket_path))};
}

void SingleInstance::listen(Runtime& runtime, std::function<void()> on_second) {
  server_ = runtime.spawn([this, on_second = std::move(on_second)] {
    while (!stopping_.load()) {
      const int client = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // EINTR and ECONNABORTED are retried; any other error, such as the one after the
      // destructor's shutdown, ends the task.
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      const bool asked = read_line(client, std::chrono::seconds(2)) == kShow;
      if (asked) ::send(client, kShown, sizeof kShown - 1, MSG_NOSIGNAL);
      ::close(client);
      // on_second runs on the runtime task, and not at all once stopping has begun.
      if (asked && !stopping_.load()) on_second();
    }
  });
}

SingleInstance::~SingleInstance() {
  // Set before the shutdown so the accept loop exits rather than serving another client once
  // accept4 is woken.
  stopping_.store(true);
  ::shutdown(socket_fd_, SHUT_RDWR);
  // Waits for the task before the close, so the descriptor cannot be reused while accept4 may
  // still use it.
  if (server_.valid()) server_.wait();
  ::close(socket_fd_);
  ::unlink(socket_path_.c_str());
  ::close(lock_fd_);
}

}  // namespace orvale
