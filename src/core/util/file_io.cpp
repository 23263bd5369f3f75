#include "core/util/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvale {

namespace {

// As the kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;

Error errno_error(const std::string& what, const std::filesystem::path& path) {
  return fail(what + " " + path.string() + ": " + std::strerror(errno));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where `path` finally leads through symbolic links; `path` itself when it is no link (or cannot
// be looked at: the write then reports the problem). Fails on a loop of links.
Result<std::filesystem::path> final_target(const std::filesystem::path& requested) {
  std::filesystem::path path = requested;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  errno = ELOOP;
  return errno_error("cannot follow", requested);
}

bool is_leftover_name(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes the temporary files that interrupted writes of this file left in `dir`. A file that
// another write is filling right now is locked by it and stays.
void remove_leftovers(const std::filesystem::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_leftover_name(name, prefix)) continue;
    Fd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(it->path().c_str());
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& requested, std::string_view bytes, unsigned mode) {
  // A link is kept: the file it leads to is the one replaced.
  auto target = final_target(requested);
  if (!target) return target.error();
  const std::filesystem::path path = std::move(target).value();
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = "." + path.filename().string() + ".";
  remove_leftovers(dir, prefix);

  std::filesystem::path tmp;
  Fd fd(-1);
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    std::string tmpl = (dir / (prefix + "XXXXXX")).string();
    int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (raw < 0) return errno_error("cannot create a temporary file for", path);
    Fd created(raw);
    // Held until the rename, so that another writer's clean-up leaves this file alone. Where the
    // file system has no locks, the clean-ups cannot take one either and leave every file alone.
    (void)::flock(created.get(), LOCK_EX);
    // A clean-up that locked the fresh file first has removed it: start again with a new one.
    struct stat st {};
    if (::fstat(created.get(), &st) != 0 || st.st_nlink == 0) {
      if (attempt < 3) continue;
      return fail("cannot keep a temporary file for " + path.string());
    }
    tmp = tmpl;
    fd = std::move(created);
  }
  auto discard = [&](Error e) {
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return e;
  };
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return discard(errno_error("cannot set the mode of", tmp));
  if (!write_all(fd.get(), bytes)) return discard(errno_error("cannot write", path));
  if (::fsync(fd.get()) != 0) return discard(errno_error("cannot flush", path));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return discard(errno_error("cannot replace", path));
  // The data reached the disk with fsync; closing only drops the lock.
  ::close(fd.release());
  // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void remove_write_leftovers(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  remove_leftovers(dir, "." + path.filename().string() + ".");
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno_error("cannot open", path);
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return errno_error("cannot read", path);
  return out.str();
}

Result<std::string> read_stored_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Not blocking on a pipe put in its place; a link is refused (ELOOP), never followed.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail("too large");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) return bytes;
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return fail("too large");  // it grew
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool name_taken(const std::filesystem::path& path) {
  std::error_code error;
  // An error other than a missing name leaves the type `none`: taken, to be safe.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace orvale
