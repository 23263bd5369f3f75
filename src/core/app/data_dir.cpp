#include "core/app/data_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace orvale {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> resolve_data_dir(const EnvLookup& env) {
  // A folder of the program's own, for runs that must keep apart from the user's data while
  // every other program they start still sees the user's XDG folders. Relative values are
  // ignored as the XDG rules ignore them: they would depend on the working directory.
  if (auto own = env(kDataDirVariable); own && !own->empty() && (*own)[0] == '/')
    return std::filesystem::path(*own);
  // Per the XDG base-directory rules a relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return std::filesystem::path(*xdg) / kBundleId;
  if (auto home = env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "share" / kBundleId;
  return fail("cannot resolve the data directory: neither XDG_DATA_HOME nor HOME is set");
}

Status create_data_dir(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return fail("cannot create " + partial.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return fail("cannot create " + partial.string() + ": it exists and is not a directory");
  }
  return {};
}

}  // namespace orvale
