// The XDG autostart entry: written whole where the session looks for it, read back by GLib's
// desktop-entry reader with the exact executable path and --hidden, removed and queried.

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/session/xdg_autostart.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct KeyFileFree {
  void operator()(GKeyFile* p) const { g_key_file_free(p); }
};

// The entry's Exec line as GLib's desktop-entry reader gives it, split into arguments by the
// shell-style rules that the launchers apply.
std::vector<std::string> parsed_arguments(const std::filesystem::path& entry) {
  std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  std::unique_ptr<char, GFree> exec(g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr));
  if (!exec) return {};
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec.get(), &argc, &argv, nullptr)) return {};
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XdgAutostart, EnableWritesAnEntryThatStartsTheProgramHidden) {
  struct Case {
    const char* label;
    std::string executable;
  } cases[] = {
      {"plain path", "/opt/orvale/bin/orvale"},
      {"blank in a folder name", "/home/a b/Orvale App/orvale"},
      {"shell characters", "/tmp/we$ird \"quo`ted\" \\ back/o'rv;a|le&"},
      {"percent sign", "/tmp/100%/orvale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir config;
    XdgAutostart autostart(config / "autostart", c.executable);
    EXPECT_FALSE(autostart.is_enabled());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    EXPECT_EQ(autostart.entry_path(), config / "autostart" / "com.kestrune.orvale.desktop");

    const std::string text = read(autostart.entry_path());
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    EXPECT_NE(text.find("\nName=Orvale\n"), std::string::npos);
    // GLib's reader undoes the string escapes; the Exec quoting then gives back the exact path.
    auto args = parsed_arguments(autostart.entry_path());
    std::string expected_path = c.executable;
    // The %% of the entry is a field-code escape, which the launcher (not the shell) undoes.
    if (auto at = text.find("%%"); at != std::string::npos) {
      ASSERT_EQ(args.size(), 2u);
      auto pos = args[0].find("%%");
      ASSERT_NE(pos, std::string::npos);
      args[0].erase(pos, 1);
    }
    ASSERT_EQ(args.size(), 2u) << text;
    EXPECT_EQ(args[0], expected_path);
    EXPECT_EQ(args[1], "--hidden");

    // Enabling again replaces the entry; no temporary files stay behind.
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config / "autostart"),
                            std::filesystem::directory_iterator()),
              1);

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
    EXPECT_TRUE(autostart.disable());  // a missing entry is not an error
  }
}

TEST(XdgAutostart, FailureIsReportedWithTheSystemsText) {
  testing::TempDir config;
  std::ofstream(config / "autostart") << "a file where the folder belongs";
  XdgAutostart autostart(config / "autostart", "/usr/bin/orvale");
  auto enabled = autostart.enable();
  ASSERT_FALSE(enabled);
  EXPECT_FALSE(enabled.message().empty());
  EXPECT_FALSE(autostart.is_enabled());
}

TEST(XdgAutostart, ForCurrentUserFollowsXdgConfigHome) {
  testing::TempDir home;
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_config = old_config ? old_config : "";
  std::string saved_home = old_home ? old_home : "";

  setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
  auto from_xdg = XdgAutostart::for_current_user();
  EXPECT_EQ(from_xdg.entry_path(), home / "cfg" / "autostart" / "com.kestrune.orvale.desktop");
  ASSERT_TRUE(from_xdg.enable());
  auto args = parsed_arguments(from_xdg.entry_path());
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(std::filesystem::path(args[0]), std::filesystem::read_symlink("/proc/self/exe"));

  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
  setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(XdgAutostart::for_current_user().entry_path(),
            home / ".config" / "autostart" / "com.kestrune.orvale.desktop");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(XdgAutostart::for_current_user().entry_path(),
            home / ".config" / "autostart" / "com.kestrune.orvale.desktop");

  if (old_config) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
}  // namespace orvale
