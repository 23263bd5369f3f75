#pragma once
// Launch at login on freedesktop sessions: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/com.kestrune.orvale.desktop) that starts the program with --hidden.

#include <filesystem>
#include <string>

#include "core/platform/launch_at_login.h"

namespace orvale {


class XdgAutostart final : public LaunchAtLogin {
 public:
  // The entry in `autostart_dir`, starting `executable`.
  XdgAutostart(std::filesystem::path autostart_dir, std::filesystem::path executable);

  // The user's autostart folder ($XDG_CONFIG_HOME when absolute, else ~/.config) and this
  // process's executable (/proc/self/exe).
  static XdgAutostart for_current_user();

  Status enable() override;
  Status disable() override;
  bool is_enabled() override;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

// The whole desktop entry that starts `executable` with --hidden.
std::string autostart_entry(const std::filesystem::path& executable);

// `argument` as one quoted argument of an Exec key, escaped for the key's string value.
std::string quote_exec_argument(const std::string& argument);

}  // namespace orvale
