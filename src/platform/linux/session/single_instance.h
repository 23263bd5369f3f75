#pragma once
// One running instance per user: a lock file and a Unix socket beside it. The first launch holds
// the lock and listens; a later launch finds the lock taken, tells the first over the socket and
// should then exit. The lock and socket are closed on exec, so a program that replaces itself
// (the restart after an update) takes over at once.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/util/result.h"
#include "core/util/runtime.h"

namespace orvale {

class SingleInstance {
 public:
  enum class Role { first, handed_over };

  // The folder for the lock and socket: $XDG_RUNTIME_DIR, else `fallback` (created, 0700).
  static Result<std::filesystem::path> default_dir(const std::filesystem::path& fallback);

  // Takes the lock in `dir` under `name`. When another instance holds it, asks that instance to
  // show itself and returns handed_over (an error when it does not answer within 5 s). As the
  // first instance, binds the socket and returns first.
  static Result<std::pair<Role, std::unique_ptr<SingleInstance>>> acquire(const std::filesystem::path& dir,
                                                                          const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Serves later launches on a task of `runtime`: `on_second` runs there once for each.
  void listen(Runtime& runtime, std::function<void()> on_second);

 private:
  SingleInstance(int lock_fd, int socket_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), socket_fd_(socket_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_;
  int socket_fd_;
  std::filesystem::path socket_path_;
  std::atomic<bool> stopping_{false};
  Task<void> server_;
};

}  // namespace orvale
