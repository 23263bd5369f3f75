// Start-up of the real program in a private desktop as a user sees it: what a hidden start puts
// on the screen, and what the program says about a shortcut that another program holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings/settings.h"
#include "core/settings/settings_json.h"
#include "shell_harness.h"
#include "x_probe.h"

#include <X11/keysym.h>

namespace orvale::testing {
namespace {

using ::testing::HasSubstr;

TEST(ShellStartup, AHiddenStartNeverShowsTheMainWindow) {
  RUN_IN_SESSION();
  MapWatch watch;  // from before the program starts
  ASSERT_TRUE(watch.ok());
  XProbe x;
  ASSERT_TRUE(x.ok());
  Program program({"--hidden"});
  ASSERT_TRUE(tray_item()) << program.output();
  ASSERT_TRUE(eventually([&] { return x.find_role("pill").has_value(); }));
  // Whatever was shown (the overlay is not, on this desktop without a compositor) was not the
  // main window, nor a frame around it.
  for (Window shown : watch.shown()) EXPECT_FALSE(x.holds_role(shown, "main")) << "the main window was shown";
}

struct Taken {
  const char* name;
  unsigned long keysym;  // held by another program with every modifier; 0: none besides the window manager
  const char* shortcut;   // the dictation shortcut in the settings; empty: the default
  const char* transform;  // the rewrite shortcut; empty: the default
  int refusals;          // lines of the refusal on standard error
};

void PrintTo(const Taken& taken, std::ostream* out) { *out << taken.name; }

class ShellTakenShortcut : public ::testing::TestWithParam<Taken> {};

// A shortcut that a window manager (or any program) holds is refused: the program says so on
// standard error and starts all the same, with the tray and the overlay.
TEST_P(ShellTakenShortcut, IsReportedOnStandardErrorAndTheProgramStarts) {
  RUN_IN_SESSION();
  const Taken& taken = GetParam();
  XProbe x;
  ASSERT_TRUE(x.ok());
  if (taken.keysym) {
    ASSERT_TRUE(x.grab_key(taken.keysym));
  }
  if (*taken.shortcut || *taken.transform) {
    Settings settings = settings_default();
    if (*taken.shortcut) settings.shortcut = taken.shortcut;
    if (*taken.transform) settings.transform_shortcut = taken.transform;
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << serialize_settings(settings);
  }
  Program program({"--hidden"});
  ASSERT_TRUE(tray_item()) << program.output();
  EXPECT_TRUE(eventually([&] { return x.find_role("pill").has_value(); }));
  EXPECT_FALSE(program.wait_exit(0ms).has_value()) << program.output();

  const std::string output = program.output();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = output.find("This shortcut cannot be used: ", at)) != std::string::npos; ++at) {
    ++lines;
    const auto end = output.find('\n', at);
    EXPECT_GT(end - at, std::string("This shortcut cannot be used: ").size()) << "no reason given: " << output;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(taken.refusals)) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ShellTakenShortcut,
    ::testing::Values(
        // A rewrite shortcut Alt+Space, which the session's window manager holds (as many do):
        // refused with CapsLock, and again after the fallback to Control+Shift+Space.
        Taken{"AltSpace", 0, "", "Alt+Space", 2},
        // A dictation shortcut other than CapsLock: refused once, not replaced.
        Taken{"F9", XK_F9, "F9", "", 1},
        // CapsLock taken: refused once, the fallback succeeds.
        Taken{"CapsLock", XK_Caps_Lock, "", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvale::testing
