// The real program in a private desktop: start-up, the windows, close to tray, the tray menu,
// the single instance and the end through the tray.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "audio_pulse_server.h"
#include "core/settings/settings.h"
#include "core/settings/settings_json.h"
#include "shell_harness.h"
#include "x_probe.h"

#include <X11/keysym.h>

namespace orvale::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What a started program shows: its tray item and its windows.
struct Started {
  std::string item;
  Window main = 0;
  Window pill = 0;
};

// Waits until the program has finished its setup (the tray is the last step) and the overlay
// exists (without a compositor it is not shown while idle); `main` is found when it was shown.
Started wait_started(XProbe& x) {
  Started s;
  auto item = tray_item();
  EXPECT_TRUE(item) << "no tray item registered";
  if (item) s.item = *item;
  EXPECT_TRUE(eventually([&] {
    auto main = x.find_role("main");
    auto pill = x.find_role("pill");
    if (main) s.main = *main;
    if (pill) s.pill = *pill;
    return pill.has_value();
  }));
  return s;
}

void write_settings_file(const Settings& settings) {
  std::filesystem::create_directories(data_dir());
  std::ofstream(data_dir() / "settings.json") << serialize_settings(settings);
}

bool speakers_muted(PulseServer& pulse) {
  return pulse.pactl({"get-sink-mute", "speakers"}).find("yes") != std::string::npos;
}

TEST(ShellProgram, StartsWithPrivateDataOverlayAndTrayAndQuitsFromTheTray) {
  RUN_IN_SESSION();
  PulseServer pulse;
  ASSERT_EQ(pulse.failure(), "");
  XProbe x;
  ASSERT_TRUE(x.ok());
  // With a compositor the overlay is always on the screen, its transparent pixels see-through.
  ASSERT_TRUE(x.pretend_compositor(true));
  Program program({}, {"PULSE_SERVER=" + pulse.address()});
  const Started s = wait_started(x);
  ASSERT_NE(s.item, "");
  EXPECT_TRUE(x.viewable(s.main));
  EXPECT_TRUE(eventually([&] { return x.viewable(s.pill); }));

  struct stat info {};
  ASSERT_EQ(stat(data_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((data_dir() / "history.sqlite").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "the database is readable by others";
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "settings.json")) << "start-up wrote the settings";

  // The overlay: 150 x 44, centred, 70 above the bottom of the 1280 x 800 screen, click-through,
  // never focused.
  const WindowBox pill = x.box(s.pill);
  EXPECT_EQ(pill.width, 150);
  EXPECT_EQ(pill.height, 44);
  EXPECT_EQ(pill.x, (1280 - 150) / 2);
  EXPECT_EQ(pill.y, 800 - 44 - 70);
  EXPECT_EQ(x.input_rectangles(s.pill), 0);
  EXPECT_FALSE(x.accepts_focus(s.pill));
  // Transparent: once the page has drawn, its corners are clear around the capsule in the middle
  // (until then the window may still hold its first, opaque frame).
  EXPECT_TRUE(eventually([&] {
    return x.alpha_at(s.pill, 75, 22).value_or(0) > 0 && x.alpha_at(s.pill, 1, 1) == 0 &&
           x.alpha_at(s.pill, 148, 42) == 0;
  })) << "corner alpha " << x.alpha_at(s.pill, 1, 1).value_or(-1) << ", middle " << x.alpha_at(s.pill, 75, 22).value_or(-1);

  const std::string props = tray(s.item, {"props"});
  EXPECT_THAT(props, HasSubstr("Id\tmain"));
  EXPECT_THAT(props, HasSubstr("Title\tOrvale — running"));
  const std::string menu = tray(s.item, {"menu"});
  std::vector<std::string> labels;
  std::istringstream lines(menu);
  for (std::string line; std::getline(lines, line);) labels.push_back(line.substr(line.find('\t') + 1));
  EXPECT_THAT(labels, ElementsAre("Open Orvale", "Help", "Check for updates", "Quit Orvale"));

  tray(s.item, {"click", "Quit Orvale"});
  EXPECT_EQ(program.wait_exit(30s), 0) << program.output();
  EXPECT_FALSE(speakers_muted(pulse));
}

TEST(ShellProgram, HiddenStartAndASecondLaunchShowsTheFirst) {
  RUN_IN_SESSION();
  XProbe x;
  ASSERT_TRUE(x.ok());
  Program first({"--hidden"});
  const Started s = wait_started(x);
  EXPECT_FALSE(s.main && x.viewable(s.main));

  // Other spellings are no switch; a second launch with any arguments only shows the first.
  Program second({"--Hidden", "-hidden", "--hidden=1", "--hidden"});
  EXPECT_EQ(second.wait_exit(30s), 0) << second.output();
  EXPECT_TRUE(eventually([&] {
    auto main = x.find_role("main");
    return main && x.viewable(*main);
  }));
  EXPECT_FALSE(first.wait_exit(0ms).has_value()) << "the first instance ended";
}

TEST(ShellProgram, OtherSpellingsOfHiddenDoNotHide) {
  RUN_IN_SESSION();
  XProbe x;
  ASSERT_TRUE(x.ok());
  Program program({"--Hidden", "-hidden", "--hidden=yes", "hidden"});
  const Started s = wait_started(x);
  EXPECT_TRUE(x.viewable(s.main));
}

TEST(ShellProgram, ClosingHidesToTheTrayWithOneNotification) {
  RUN_IN_SESSION();
  XProbe x;
  ASSERT_TRUE(x.ok());
  Settings settings = settings_default();
  settings.ui_language = "de";
  write_settings_file(settings);
  Program program;
  const Started s = wait_started(x);
  ASSERT_TRUE(eventually([&] { return x.viewable(s.main); }));

  x.request_close(s.main);
  EXPECT_TRUE(eventually([&] { return !x.viewable(s.main); }));
  const auto notes = standin_dir() / "notifications.log";
  ASSERT_TRUE(eventually([&] { return read_lines(notes).size() == 1; }));
  EXPECT_THAT(read_lines(notes)[0], HasSubstr(R"("summary": "Orvale läuft weiter")"));
  EXPECT_THAT(read_text(data_dir() / "settings.json"), HasSubstr(R"("tray_hint_shown": true)"));

  // The host's click on the icon brings it back; the second close says nothing.
  tray(s.item, {"activate"});
  ASSERT_TRUE(eventually([&] { return x.viewable(s.main); }));
  x.request_close(s.main);
  EXPECT_TRUE(eventually([&] { return !x.viewable(s.main); }));
  tray(s.item, {"click", "Open Orvale"});
  ASSERT_TRUE(eventually([&] { return x.viewable(s.main); }));
  EXPECT_EQ(read_lines(notes).size(), 1u);
  EXPECT_FALSE(program.wait_exit(0ms).has_value());
}

TEST(ShellProgram, ClosingWithoutCloseToTrayEnds) {
  RUN_IN_SESSION();
  PulseServer pulse;
  ASSERT_EQ(pulse.failure(), "");
  XProbe x;
  ASSERT_TRUE(x.ok());
  Settings settings = settings_default();
  settings.close_to_tray = false;
  write_settings_file(settings);
  Program program({}, {"PULSE_SERVER=" + pulse.address()});
  const Started s = wait_started(x);
  x.request_close(s.main);
  EXPECT_EQ(program.wait_exit(30s), 0) << program.output();
  EXPECT_TRUE(read_lines(standin_dir() / "notifications.log").empty());
  EXPECT_FALSE(speakers_muted(pulse));
}

TEST(ShellProgram, CapsLockTakenFallsBackToControlShiftSpace) {
  RUN_IN_SESSION();
  XProbe x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(x.grab_key(XK_Caps_Lock));
  Program program;
  wait_started(x);
  ASSERT_TRUE(eventually([] { return std::filesystem::exists(data_dir() / "settings.json"); }));
  EXPECT_THAT(read_text(data_dir() / "settings.json"),
              HasSubstr(R"("shortcut": "CommandOrControl+Shift+Space")"));
}

TEST(ShellProgram, ATakenShortcutOtherThanCapsLockIsNotReplaced) {
  RUN_IN_SESSION();
  XProbe x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(x.grab_key(XK_F9));
  Settings settings = settings_default();
  settings.shortcut = "F9";
  write_settings_file(settings);
  const std::string before = read_text(data_dir() / "settings.json");
  Program program;
  wait_started(x);
  EXPECT_EQ(read_text(data_dir() / "settings.json"), before);
}

TEST(ShellProgram, ADataFolderThatIsAFileStopsStartUp) {
  RUN_IN_SESSION();
  std::filesystem::create_directories(data_dir().parent_path());
  std::ofstream(data_dir()) << "not a folder";
  Program program;
  const auto status = program.wait_exit(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_THAT(program.output(), HasSubstr("error while running Orvale"));
  EXPECT_TRUE(read_lines(standin_dir() / "tray.log").empty());
}

}  // namespace
}  // namespace orvale::testing
