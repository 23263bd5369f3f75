// The real program's main window driven through WebKitWebDriver: the bridge between the pages
// and the core, and every tab in both themes without a console error.

#include <gtest/gtest.h>

#include "audio_pulse_server.h"
#include "shell_harness.h"

namespace orvale::testing {
namespace {

constexpr int kNoCommands = 77;

// Runs webdriver_pages.py `mode` with the program on `pulse`; its exit status.
int drive(const char* mode, PulseServer& pulse, std::string* output) {
  const auto script = std::filesystem::path(ORVALE_DESKTOP_TEST_DIR) / "webdriver_pages.py";
  const std::string command = "PULSE_SERVER='" + pulse.address() + "' /usr/bin/python3 '" + script.string() +
                              "' '" ORVALE_BINARY "' " + mode + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShellPages, CommandsRoundTripThroughTheRealBridge) {
  RUN_IN_SESSION();
  PulseServer pulse;
  ASSERT_EQ(pulse.failure(), "");
  std::string output;
  const int status = drive("roundtrip", pulse, &output);
  if (status == kNoCommands) GTEST_SKIP() << output;
  EXPECT_EQ(status, 0) << output;
}

TEST(ShellPages, EveryTabOpensInBothThemesWithoutConsoleErrors) {
  RUN_IN_SESSION();
  PulseServer pulse;
  ASSERT_EQ(pulse.failure(), "");
  std::string output;
  const int status = drive("tabs", pulse, &output);
  if (status == kNoCommands) GTEST_SKIP() << output;
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace orvale::testing
