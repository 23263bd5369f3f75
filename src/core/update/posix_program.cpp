/*
 * Finds the file of the running program through /proc/self/exe and replaces the process with a
 * program file through execve. executable() returns the link's path together with the file's
 * identity while that file still has a name; once it has been unlinked, it returns the cleaned
 * path with no identity. restart() takes argv from the constructor's list, or else from
 * /proc/self/cmdline, and copies this process's environment with a single restart marker added. It
 * returns only when execve fails.
 */
#include "core/update/posix_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "core/update/install.h"
#include "core/update/restart_marker.h"

extern char** environ;

namespace orvale {

namespace {

// Splits /proc/self/cmdline at its NUL bytes: "orvale\0-v\0" gives {"orvale", "-v"}, since
// removing the last NUL leaves nothing to read. A file that cannot be read gives an empty list.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::string_view rest = all;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

}  // namespace

Result<ExecutableFile> PosixProgram::executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running executable: " + error.message());
  struct stat running {};
  if (::stat("/proc/self/exe", &running) != 0)
    return fail(std::string("cannot find the running executable: ") + std::strerror(errno));
  // A link count above zero means the file still has a name, so the identity describes the file at
  // that path.
  if (running.st_nlink > 0)
    return ExecutableFile{path, identity_of(running)};
  // After an earlier replacement the link names the old, unlinked file.
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/orvale (deleted)" becomes "/opt/orvale". The length check means a path that is only the
  // suffix is left as it is.
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return ExecutableFile{std::filesystem::path(text), std::nullopt};
}

Status PosixProgram::restart(const std::filesystem::path& executable, const std::string& version) {
  std::vector<std::string> arguments = arguments_.empty() ? own_arguments() : arguments_;
  // With no arguments known, argv[0] is at least the executable's path.
  if (arguments.empty()) arguments.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Only the new program's environment gets the marker: setting it here would hand it to
  // every program this one opens should the restart fail.
  const std::string prefix = std::string(kRestartMarkerVariable) + "=";
  std::string marker = prefix + restart_marker(::getpid(), version);
  std::vector<char*> environment;
  // Keeps pointers into the current environment but skips any earlier marker, so the new program
  // sees exactly one.
  for (char** entry = environ; entry && *entry; ++entry)
    if (!std::string_view(*entry).starts_with(prefix)) environment.push_back(*entry);
  environment.push_back(marker.data());
  environment.push_back(nullptr);

  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(executable.c_str(), argv.data(), environment.data());
  // Reached only when execve returned, so errno holds its error.
  return fail("cannot start " + executable.string() + ": " + std::strerror(errno));
}

}  // namespace orvale
