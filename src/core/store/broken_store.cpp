#include "core/store/broken_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/store/open_store.h"

namespace orvale {

namespace {

// The files SQLite keeps beside the database and reads with it.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

std::string system_error(const char* step, const std::filesystem::path& path, int code) {
  return std::string(step) + " " + path.string() + ": " + std::strerror(code);
}

// rename() that refuses to replace an existing file. 0 or an errno value.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::filesystem::path broken_store_name(const std::filesystem::path& data_dir, std::int64_t now_ms, int attempt) {
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string name = std::string(kStoreFileName) + ".broken-" + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return data_dir / name;
}

Result<std::filesystem::path> set_aside_broken_store(const std::filesystem::path& data_dir, std::int64_t now_ms) {
  const auto store = data_dir / kStoreFileName;
  std::filesystem::path aside;
  for (int attempt = 1;; ++attempt) {
    aside = broken_store_name(data_dir, now_ms, attempt);
    // A companion left under a candidate name would pair with the moved file: skip such names.
    bool taken = false;
    for (const char* suffix : kCompanions) taken = taken || exists_no_follow(aside.string() + suffix);
    if (taken) continue;
    const int error = rename_no_replace(store, aside);
    if (error == 0) break;
    if (error != EEXIST || attempt >= 100) return fail(system_error("cannot move", store, error));
  }
  for (const char* suffix : kCompanions) {
    const std::filesystem::path from = store.string() + suffix;
    if (!exists_no_follow(from)) continue;
    if (const int error = rename_no_replace(from, aside.string() + suffix); error != 0)
      return fail(system_error("cannot move", from, error));
  }
  return aside;
}

}  // namespace orvale
