#include "core/update/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/update/elf_executable.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

Error system_error(const std::string& what, const std::filesystem::path& path) {
  return fail(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Result<StagedExecutable> StagedExecutable::create(const ExecutableFile& executable) {
  const std::filesystem::path& target = executable.path;
  // The name itself, never what a link there leads to: that is some other file, perhaps the user's.
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return system_error("cannot read", target);
  if (S_ISLNK(info.st_mode)) return fail(target.string() + " is a link, not the program");
  if (!S_ISREG(info.st_mode)) return fail(target.string() + " is not a regular file");
  const FileIdentity found = identity_of(info);
  if (executable.running) {
    if (found != *executable.running) return fail(target.string() + " is not the running program");
  } else if (info.st_uid != ::geteuid() || (info.st_mode & S_IXUSR) == 0) {
    // The file the program ran from was replaced (by an earlier update): its successor must at
    // least be a program of this user's.
    return fail(target.string() + " is not an executable file of this user");
  }
  // The rename needs the folder; the file itself must be the user's to change, too.
  const std::filesystem::path folder = target.parent_path();
  if (::access(target.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0)
    return fail(target.string() + " cannot be replaced by this user");

  remove_write_leftovers(target);
  std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return system_error("cannot create a temporary file beside", target);
  // Held while the file lives, so that another writer's clean-up leaves it alone.
  (void)::flock(fd, LOCK_EX);
  return StagedExecutable(target, found, name, fd);
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : target_(std::move(other.target_)),
      accepted_(other.accepted_),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_) {}

StagedExecutable::~StagedExecutable() {
  if (fd_ < 0) return;
  ::unlink(temporary_.c_str());
  ::close(fd_);
}

Status StagedExecutable::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("cannot write", temporary_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status StagedExecutable::check(const std::function<Status(std::string_view)>& check) const {
  if (size_ == 0) return check({});
  void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (mapped == MAP_FAILED) return system_error("cannot read", temporary_);
  Status checked = check(std::string_view(static_cast<const char*>(mapped), size_));
  ::munmap(mapped, size_);
  return checked;
}

Status StagedExecutable::install() {
  if (auto executable = check(check_elf_executable); !executable) return executable;
  // The name may have been given to another file (or a link) while the package came: only the
  // accepted file is replaced.
  struct stat info {};
  if (::lstat(target_.c_str(), &info) != 0) return system_error("cannot read", target_);
  if (!S_ISREG(info.st_mode) || identity_of(info) != accepted_)
    return fail(target_.string() + " changed while the package was written beside it");
  if (::fchmod(fd_, info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)
    return system_error("cannot set the mode of", temporary_);
  if (::fsync(fd_) != 0) return system_error("cannot flush", temporary_);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return system_error("cannot replace", target_);
  ::close(std::exchange(fd_, -1));
  // Make the rename itself durable; a failure here leaves a correct file, so it is not reported.
  const int folder = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

Status install_executable(const ExecutableFile& target, std::string_view bytes) {
  auto staged = StagedExecutable::create(target);
  if (!staged) return staged.error();
  if (auto appended = staged->append(bytes); !appended) return appended;
  return staged->install();
}

}  // namespace orvale
