// Key release to paste keystroke through the real program: the time from letting go of the held
// dictation key to the moment another program's text field receives Control+V. The stand-ins of
// the maker's server and of the speech service run in this process and answer at once, so the
// figure is the client's own: the speech stream's end, the rewrite call, the history row and the
// clipboard paste with its fixed 25 ms wait (goal: a median of 70 ms or less).
//
// Run inside the private desktop with a release build:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release -j4 --target orvale paste_latency
//   ORVALE_STANDIN_DIR=$(mktemp -d) tests/desktop/shell_session.sh build/release/bench/paste_latency [runs]
//
// The key is pressed with xdotool and let go through XTest from this process, so that the start
// of the measurement is the release reaching the X server, not a tool's start-up.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_pulse_server.h"
#include "dictation_road.h"
#include "shell_harness.h"
#include "support/temp_dir.h"

// Last: Xlib's macros (Status) would break the project's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using namespace orvale::testing;
using Clock = std::chrono::steady_clock;

constexpr const char* kAnswer = "Measured words arrive at once.";
constexpr const char* kOldClipboard = "clipboard before the run";

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "paste_latency: %s\n", why.c_str());
  return 1;
}

int measure(int runs) {
  PulseServer pulse;
  if (!pulse.failure().empty()) return fail(pulse.failure());
  RoadStandins standins(session_home(), kAnswer);
  if (!seed_device_token()) return fail("the device token could not be stored");
  auto env = standins.program_env();
  env.push_back("PULSE_SERVER=" + pulse.address());
  Program program({"--hidden"}, env);
  if (!tray_item()) return fail("the program did not start: " + program.output());
  TextField field("Bench", "bench", "Bench");
  if (!field.focused()) return fail("the text field never had the focus");

  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("no display");
  const KeyCode caps = XKeysymToKeycode(display, XK_Caps_Lock);
  const auto recording = [&] {
    return pulse.pactl({"list", "source-outputs"}).find("application.name = \"Orvale\"") != std::string::npos;
  };

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    if (!set_clipboard(kOldClipboard)) return fail("xclip failed");
    const std::size_t pastes = count_lines(field.output(), "key ctrl v");
    if (run_tool({"xdotool", "keydown", "Caps_Lock"}) != 0) return fail("xdotool failed");
    if (!eventually(recording, 30s)) return fail("the program never recorded: " + program.output());
    // Past the 300 ms under which a recording counts as a slip of the finger.
    std::this_thread::sleep_for(600ms);
    XTestFakeKeyEvent(display, caps, False, CurrentTime);
    XSync(display, False);
    const auto released = Clock::now();
    // Polled every millisecond: the field prints the keystroke as it arrives.
    Clock::time_point pasted = released;
    while (count_lines(field.output(), "key ctrl v") <= pastes) {
      if (Clock::now() - released > 30s) return fail("no paste in run " + std::to_string(run + 1) + ": " + program.output());
      std::this_thread::sleep_for(1ms);
    }
    pasted = Clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(pasted - released).count());
    // The next run starts once this one has put the clipboard back and stopped recording.
    if (!eventually([&] { return clipboard_text() == kOldClipboard && !recording(); }, 10s))
      return fail("the clipboard was not put back");
  }
  XCloseDisplay(display);

  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                          : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("key release to paste keystroke: median %.1f ms, min %.1f ms, max %.1f ms over %zu runs (goal 70 ms)\n",
              median, sorted.front(), sorted.back(), sorted.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const char* standins = std::getenv("ORVALE_STANDIN_DIR");
  if (!standins || !std::getenv("DISPLAY")) return fail("run me inside tests/desktop/shell_session.sh");

  // A home of its own, as the desktop tests have: the program's data, keyring and settings never
  // touch the user's.
  TempDir home;
  for (const char* sub : {"run", "data", "config"}) std::filesystem::create_directory(home / sub);
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(standins, home / "standins");
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("ORVALE_UPDATE_HOST", "https://127.0.0.1:1", 1);
  return measure(runs);
}
