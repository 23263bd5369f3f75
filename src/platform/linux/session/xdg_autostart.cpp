/*
 * Manages launch at login through a desktop entry file in the user's autostart folder.
 * for_current_user finds the folder from XDG_CONFIG_HOME or HOME and the program's path from
 * /proc/self/exe, and the constructor fixes the entry's path in that folder. enable writes the
 * whole entry that autostart_entry builds, disable deletes it, and is_enabled checks that it
 * exists. When no absolute folder was found, enable fails, disable succeeds with nothing to do,
 * and is_enabled returns false.
 */
#include "platform/linux/session/xdg_autostart.h"

#include <cstdlib>
#include <system_error>

#include "core/app/data_dir.h"
#include "core/util/file_io.h"

namespace orvale {

// Two passes, in this order. Example: a"b%c first becomes "a\"b%%c", and the second pass doubles
// the backslash, giving "a\\"b%%c".
std::string quote_exec_argument(const std::string& argument) {
  // Quoting rule of Exec: inside double quotes, " ` $ and \ take a backslash; % is doubled so it
  // is never read as a field code.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string-value escapes are undone before the quoting, so they are applied last.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

// The program path is the only quoted part, so a path with spaces or quotes still reaches the
// launcher as one argument before --hidden.
std::string autostart_entry(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvale\n"
         "Exec=" + quote_exec_argument(executable.string()) + " --hidden\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// entry_ is built from dir_, so dir_ must stay declared before entry_ for it to be set first.
XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir, std::filesystem::path executable)
    : dir_(std::move(autostart_dir)),
      entry_(dir_ / (std::string(kBundleId) + ".desktop")),
      executable_(std::move(executable)) {}

// When neither variable gives a path, config stays empty and the folder becomes the relative path
// "autostart", which the methods below treat as no folder.
XdgAutostart XdgAutostart::for_current_user() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  }
  std::error_code error;
  // On failure this leaves the path empty, and enable then refuses to write an entry.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return XdgAutostart(config / "autostart", executable);
}

Status XdgAutostart::enable() {
  if (executable_.empty()) return fail("cannot find the path of the running program");
  if (dir_.empty() || !dir_.is_absolute()) return fail("no configuration folder (HOME is not set)");
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error) return fail("cannot create " + dir_.string() + ": " + error.message());
  return write_file_atomic(entry_, autostart_entry(executable_));
}

Status XdgAutostart::disable() {
  // Without a folder no entry can exist. remove reports no error for a missing file, so disabling
  // twice also succeeds.
  if (dir_.empty() || !dir_.is_absolute()) return {};
  std::error_code error;
  std::filesystem::remove(entry_, error);
  if (error) return fail("cannot remove " + entry_.string() + ": " + error.message());
  return {};
}

bool XdgAutostart::is_enabled() {
  if (dir_.empty() || !dir_.is_absolute()) return false;
  std::error_code error;
  // Any error while checking counts as not enabled.
  return std::filesystem::is_regular_file(entry_, error);
}

}  // namespace orvale
