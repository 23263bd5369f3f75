#include "core/update/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/file_io.h"

namespace orvale {

Status install_executable(const std::filesystem::path& target, std::string_view bytes) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return fail("cannot read " + target.string() + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(target.string() + " is not a regular file");
  // The rename needs the folder; the file itself must be the user's to change, too.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (::access(target.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0)
    return fail(target.string() + " cannot be replaced by this user");
  return write_file_atomic(target, bytes, info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

}  // namespace orvale
