// The road of a dictation through the real program in a private desktop: signed in against the
// stand-ins, speech played into PulseAudio's virtual microphone while Caps Lock is held with
// xdotool, the recognised words pasted into another program's text field, the history row, the
// queue while the server is down, and the end from the tray with the output muted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio_pulse_server.h"
#include "clipboard_watch.h"
#include "dictation_road.h"
#include "shell_harness.h"
#include "support/flite_speech.h"

#include <fstream>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace orvale::testing {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string kSentence = "Please send the quarterly report to the finance team.";
const std::string kNextSentence = "The meeting moves to Thursday morning at nine.";
const std::string kOldClipboard = "text the user copied before";

bool recording(PulseServer& pulse) {
  return pulse.pactl({"list", "source-outputs"}).find("application.name = \"Orvale\"") != std::string::npos;
}

bool speakers_muted(PulseServer& pulse) {
  return pulse.pactl({"get-sink-mute", "speakers"}).find("yes") != std::string::npos;
}

// Everything one dictation needs: the sound server, the stand-ins, the signed-in program, and the
// sentence as flite speech.
struct Road {
  PulseServer pulse;
  RoadStandins standins{session_home()};
  std::filesystem::path speech = session_home() / "sentence.wav";
  std::filesystem::path next_speech = session_home() / "next-sentence.wav";
  std::unique_ptr<Program> program;
  std::string key = "Caps_Lock";  // the dictation shortcut as xdotool names it

  AssertionResult ready() {
    if (!pulse.failure().empty()) return AssertionFailure() << pulse.failure();
    if (!seed_device_token()) return AssertionFailure() << "the device token could not be stored";
    if (run_tool({"flite", "-voice", "slt", "-t", kSentence, "-o", speech.string()}) != 0 ||
        run_tool({"flite", "-voice", "slt", "-t", kNextSentence, "-o", next_speech.string()}) != 0)
      return AssertionFailure() << "flite failed";
    return AssertionSuccess();
  }

  // Settings the program finds at its start (the rest keeps its defaults).
  static void configure(const std::string& settings_json) {
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_dir() / "settings.json") << settings_json;
  }

  // Plays a recording into the virtual microphone; false when paplay failed.
  bool speak(const std::filesystem::path& wav) { return pulse.run({"paplay", "--device=speech_in", wav.string()}) == 0; }

  // Speech sessions the speech service has seen.
  std::size_t sessions() { return standins.speech().connections().size(); }

  // Starts the program hidden, and waits until its setup has finished (the tray comes last).
  AssertionResult start() {
    auto env = standins.program_env();
    env.push_back("PULSE_SERVER=" + pulse.address());
    program = std::make_unique<Program>(std::vector<std::string>{"--hidden"}, env);
    if (!tray_item()) return AssertionFailure() << "the program did not start: " << program->output();
    return AssertionSuccess();
  }

  // Holds Caps Lock (the default dictation key) until the program records.
  AssertionResult press() {
    if (run_tool({"xdotool", "keydown", key}) != 0) return AssertionFailure() << "xdotool failed";
    if (!eventually([&] { return recording(pulse); }, 30s))
      return AssertionFailure() << "the program never recorded: " << program->output();
    return AssertionSuccess();
  }
  AssertionResult release() {
    if (run_tool({"xdotool", "keyup", key}) != 0) return AssertionFailure() << "xdotool failed";
    return AssertionSuccess();
  }
  // Holds the key, speaks the sentence into the microphone, lets go.
  AssertionResult dictate() {
    if (auto pressed = press(); !pressed) return pressed;
    const bool played = speak(speech);
    auto released = release();
    if (!played) return AssertionFailure() << "paplay failed";
    return released;
  }
};

// The length of a WAV file's sound in seconds (its data after the 44-byte header).
double wav_seconds(const std::filesystem::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  unsigned char header[44] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const std::uint32_t byte_rate = header[28] | header[29] << 8 | header[30] << 16 | header[31] << 24;
  if (!in || byte_rate == 0) return 0;
  return static_cast<double>(std::filesystem::file_size(wav) - 44) / byte_rate;
}

AssertionResult heard(const std::string& sentence, const HistoryRow& row) {
  if (words_found(sentence, row.text) * 2 >= words_of(sentence).size()) return AssertionSuccess();
  return AssertionFailure() << "heard \"" << row.text << "\" for \"" << sentence << "\"";
}

struct Target {
  const char* name;
  const char* layouts;      // for setxkbmap
  int locked_group;         // the group locked before the program starts
  const char* instance;     // WM_CLASS of the text field's window
  const char* window_class;
  const char* paste_key;  // the paste keystroke as the field sees it
  bool terminal;
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

class ShellDictation : public ::testing::TestWithParam<Target> {};

// Only the window is in the table: the program, the key and the speech are the same each time.
TEST_P(ShellDictation, HeldKeyDictatesIntoTheFrontWindowAndPutsTheClipboardBack) {
  RUN_IN_SESSION();
  const Target& target = GetParam();
  Road road;
  ASSERT_TRUE(road.ready());
  ASSERT_EQ(run_tool({"setxkbmap", "-layout", target.layouts}), 0);
  if (target.locked_group) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XkbLockGroup(display, XkbUseCoreKbd, target.locked_group);
    XSync(display, False);
    XCloseDisplay(display);
  }
  ASSERT_TRUE(road.start());
  TextField field("Notes", target.instance, target.window_class);
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(set_clipboard(kOldClipboard));

  ASSERT_TRUE(road.dictate());

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return !(rows = history_rows()).empty(); }, 60s)) << road.program->output();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].app, target.window_class);
  EXPECT_GE(words_found(kSentence, rows[0].text) * 2, words_of(kSentence).size()) << "heard: " << rows[0].text;

  ASSERT_TRUE(eventually([&] { return field.printed(target.paste_key); })) << field.output();
  if (target.terminal) {
    // A terminal takes Control+V as a character and Control+C as an interrupt.
    EXPECT_FALSE(field.printed("key ctrl v")) << field.output();
  } else {
    EXPECT_TRUE(eventually([&] { return field.text() == rows[0].text; })) << field.output();
  }
  EXPECT_FALSE(field.printed("key ctrl c")) << field.output();
  EXPECT_FALSE(field.printed("key ctrl+shift c")) << field.output();
  // The clipboard carried the text only for the paste.
  EXPECT_TRUE(eventually([] { return clipboard_text() == kOldClipboard; })) << clipboard_text();
  EXPECT_FALSE(caps_lock_on()) << "Caps Lock stayed on after the dictation";
  EXPECT_THAT(queued_files(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Targets, ShellDictation,
                         ::testing::Values(Target{"Latin", "us", 0, "notes", "Notes", "key ctrl v", false},
                                           // The V key of the Latin group, read in the Cyrillic one.
                                           Target{"BulgarianLocked", "us,bg", 1, "notes", "Notes",
                                                  "key ctrl Cyrillic_e", false},
                                           Target{"Terminal", "us", 0, "gnome-terminal-server",
                                                  "Gnome-terminal", "key ctrl+shift v", true},
                                           Target{"XTermClass", "us", 0, "xterm", "XTerm", "key shift Insert", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// People dictating paragraph by paragraph press the key again for the next sentence before the
// first text is pasted; the speech service takes half a second for its final answer.
struct BackToBack {
  const char* name;
  const char* settings;  // settings.json at the start
  const char* key;       // the held dictation shortcut, as xdotool names it
};

void PrintTo(const BackToBack& row, std::ostream* out) { *out << row.name; }

class ShellBackToBack : public ::testing::TestWithParam<BackToBack> {};

TEST_P(ShellBackToBack, TheFirstTextLandsWhileTheNextSentenceIsHeldAndNeitherIsCut) {
  RUN_IN_SESSION();
  const BackToBack& row = GetParam();
  Road road;
  road.key = row.key;
  ASSERT_TRUE(road.ready());
  Road::configure(row.settings);
  road.standins.speech().set_final_delay(500ms);
  ASSERT_TRUE(road.start());
  TextField field("Notes", "notes", "Notes");
  ASSERT_TRUE(field.focused()) << field.output();

  ASSERT_TRUE(road.press());
  ASSERT_TRUE(road.speak(road.speech));
  // Let go and press again 80 ms later, in one run of xdotool.
  ASSERT_EQ(run_tool({"xdotool", "keyup", row.key, "sleep", "0.08", "keydown", row.key}), 0);
  ASSERT_TRUE(eventually([&] { return road.sessions() == 2; })) << road.program->output();
  ASSERT_TRUE(road.speak(road.next_speech));
  ASSERT_TRUE(road.release());

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 2; }, 60s)) << road.program->output();
  EXPECT_TRUE(heard(kSentence, rows[0]));
  // The second recording ran until the key came up: all of its sentence is in it.
  EXPECT_TRUE(heard(kNextSentence, rows[1]));
  EXPECT_GE(rows[1].seconds, wav_seconds(road.next_speech)) << "the second recording was cut";
  // Both texts reached the window, in the order spoken.
  EXPECT_TRUE(eventually([&] { return field.text() == rows[0].text + rows[1].text; })) << field.output();
  EXPECT_FALSE(caps_lock_on()) << "Caps Lock stayed on";
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, ShellBackToBack,
                         ::testing::Values(BackToBack{"CapsLock", "{}", "Caps_Lock"},
                                           BackToBack{"AltZ", R"({"shortcut": "Alt+Z"})", "alt+z"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShellPasteLast, PastesTheNewestDictationWhileTheNextIsHeldAndTheRecordingGoesOn) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  ASSERT_TRUE(road.start());
  TextField field("Notes", "notes", "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ASSERT_TRUE(road.dictate());
  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 1; }, 60s)) << road.program->output();
  const std::string first = rows[0].text;
  ASSERT_TRUE(eventually([&] { return field.text() == first; })) << field.output();

  ASSERT_TRUE(road.press());
  ASSERT_TRUE(eventually([&] { return road.sessions() == 2; })) << road.program->output();
  // The paste-last shortcut (Control+Alt+V) while Caps Lock is held.
  ASSERT_EQ(run_tool({"xdotool", "key", "ctrl+alt+v"}), 0);
  EXPECT_TRUE(eventually([&] { return field.text() == first + first; })) << field.output();
  ASSERT_TRUE(road.speak(road.next_speech));
  ASSERT_TRUE(road.release());

  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 2; }, 60s)) << road.program->output();
  EXPECT_TRUE(heard(kNextSentence, rows[1]));
  EXPECT_TRUE(eventually([&] { return field.text() == first + first + rows[1].text; })) << field.output();
  EXPECT_FALSE(caps_lock_on());
}

// Puts the user's own text on the clipboard and waits until `watch` counted it, its first change.
::testing::AssertionResult user_text_on_clipboard(ClipboardWatch& watch) {
  if (!watch.ready()) return ::testing::AssertionFailure() << watch.output();
  if (!set_clipboard(kOldClipboard)) return ::testing::AssertionFailure() << "the clipboard could not be set";
  if (!eventually([&] { return watch.changes() == 1; })) return ::testing::AssertionFailure() << watch.output();
  return ::testing::AssertionSuccess();
}

// The speech service holds the first sentence's final text until the second, shorter one has
// been answered: the texts still land in the order spoken, the history keeps that order (so
// paste-last pastes the second), and the clipboard is the user's again after every paste.
TEST(ShellDeliveryOrder, ASlowFirstTextLandsBeforeTheSecondAndTheClipboardComesBack) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  road.standins.speech().hold_final(0);
  ASSERT_TRUE(road.start());
  TextField field("Notes", "notes", "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ClipboardWatch watch;
  ASSERT_TRUE(user_text_on_clipboard(watch));

  ASSERT_TRUE(road.dictate());
  ASSERT_TRUE(road.press());
  ASSERT_TRUE(eventually([&] { return road.sessions() == 2; })) << road.program->output();
  ASSERT_TRUE(road.speak(road.next_speech));
  ASSERT_TRUE(road.release());
  // The second text is with the program; only then does the first come.
  ASSERT_TRUE(road.standins.speech().wait_ended(1, 60s)) << road.program->output();
  road.standins.speech().release_final(0);

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 2; }, 60s)) << road.program->output();
  EXPECT_TRUE(heard(kSentence, rows[0]));
  EXPECT_TRUE(heard(kNextSentence, rows[1]));
  EXPECT_TRUE(eventually([&] { return field.text() == rows[0].text + rows[1].text; })) << field.output();
  // Each paste puts its text on the clipboard and the user's text back: once those are over, the
  // clipboard is the user's.
  ASSERT_TRUE(eventually([&] { return watch.changes() == 5; })) << watch.output();
  EXPECT_EQ(clipboard_text(), kOldClipboard);

  ASSERT_EQ(run_tool({"xdotool", "key", "ctrl+alt+v"}), 0);
  EXPECT_TRUE(eventually([&] { return field.text() == rows[0].text + rows[1].text + rows[1].text; }))
      << field.output();
  ASSERT_TRUE(eventually([&] { return watch.changes() == 7; })) << watch.output();
  EXPECT_EQ(clipboard_text(), kOldClipboard);
}

// Paste-last pressed the moment a dictation's text appears, while that paste still has the
// clipboard: the text lands twice and the user's clipboard is back afterwards.
TEST(ShellDeliveryOrder, PasteLastAsTheTextAppearsPastesItAgainAndPutsTheClipboardBack) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  ASSERT_TRUE(road.start());
  TextField field("Notes", "notes", "Notes");
  ASSERT_TRUE(field.focused()) << field.output();
  ClipboardWatch watch;
  ASSERT_TRUE(user_text_on_clipboard(watch));

  ASSERT_TRUE(road.dictate());
  ASSERT_TRUE(eventually([&] { return field.text().has_value(); }, 60s)) << road.program->output();
  ASSERT_EQ(run_tool({"xdotool", "key", "ctrl+alt+v"}), 0);

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 1; }, 60s)) << road.program->output();
  EXPECT_TRUE(eventually([&] { return field.text() == rows[0].text + rows[0].text; })) << field.output();
  // Two pastes, each putting its text on the clipboard and the user's text back.
  ASSERT_TRUE(eventually([&] { return watch.changes() == 5; })) << watch.output();
  EXPECT_EQ(clipboard_text(), kOldClipboard);
}

// A stock xterm (no resources) binds neither Control+V nor Control+Shift+V; its program gets
// every byte typed, so ^V and ^C would show in what `cat` writes.
// An xterm started with no resources in front, its program `cat` writing every byte it gets to
// `typed` (the terminal raw: ^C and ^V would be bytes there too); `first_line` shown above.
struct StockXTerm {
  std::filesystem::path typed = session_home() / "typed.txt";
  std::unique_ptr<Child> child;

  AssertionResult start(const std::string& first_line = "") {
    const std::string script = (first_line.empty() ? "" : "echo '" + first_line + "'; ") +
                               "stty raw -echo && exec cat > " + typed.string();
    child = std::make_unique<Child>(std::vector<std::string>{"xterm", "-T", "Terminal", "-e", "/bin/sh", "-c", script},
                                    session_home() / "xterm.out");
    const bool ready = eventually([&] {
      std::string name;
      return std::filesystem::exists(typed) &&
             run_tool({"xdotool", "getactivewindow", "getwindowname"}, &name) == 0 && name == "Terminal\n";
    });
    if (!ready) return AssertionFailure() << "xterm did not come up: " << child->output();
    return AssertionSuccess();
  }
  std::string got() const { return read_text(typed); }
};

TEST(ShellXTerm, TheTextArrivesInAStockXTermWithoutControlCharacters) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  ASSERT_TRUE(road.start());
  StockXTerm xterm;
  ASSERT_TRUE(xterm.start());
  const auto& typed = xterm.typed;
  ASSERT_TRUE(set_clipboard(kOldClipboard));

  ASSERT_TRUE(road.dictate());

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 1; }, 60s)) << road.program->output();
  EXPECT_EQ(rows[0].app, "XTerm");
  EXPECT_TRUE(eventually([&] { return read_text(typed) == rows[0].text; })) << "cat got: " << read_text(typed);
  const std::string got = read_text(typed);
  EXPECT_EQ(got.find('\x16'), std::string::npos) << "^V reached the terminal";
  EXPECT_EQ(got.find('\x03'), std::string::npos) << "^C reached the terminal";
  EXPECT_TRUE(eventually([] { return clipboard_text() == kOldClipboard; })) << clipboard_text();
}

// A rewrite in xterm: the line selected with the mouse is the selection sent to the server, read
// without a copy keystroke, and the rewrite is pasted.
TEST(ShellXTerm, ARewriteReadsTheSelectedLineWithoutInterruptingTheProgram) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  road.standins.server().on("POST", "/api/dictation/app/transform", json_reply(200, {{"text", "Rewritten line."}}));
  ASSERT_TRUE(road.start());
  StockXTerm xterm;
  ASSERT_TRUE(xterm.start("selected words here"));
  // Three clicks on the first line select it (the window fills the screen from its top left).
  ASSERT_EQ(run_tool({"xdotool", "mousemove", "30", "8", "click", "--repeat", "3", "--delay", "80", "1"}), 0);
  ASSERT_TRUE(eventually([] {
    std::string primary;
    return run_tool({"xclip", "-o", "-selection", "primary"}, &primary) == 0 &&
           primary.starts_with("selected words here");
  }));

  road.key = "ctrl+alt+space";  // the rewrite shortcut
  ASSERT_TRUE(road.dictate());

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return (rows = history_rows()).size() == 1; }, 60s)) << road.program->output();
  EXPECT_EQ(rows[0].kind, "transform");
  EXPECT_NE(rows[0].raw.find("\n\nselected words here"), std::string::npos) << rows[0].raw;
  EXPECT_TRUE(eventually([&] { return xterm.got() == "Rewritten line."; })) << "cat got: " << xterm.got();
  EXPECT_EQ(xterm.got().find('\x03'), std::string::npos) << "^C reached the terminal";
}

TEST(ShellDictationOffline, ServerDownQueuesTheRecordingAndItsReturnTranscribesIt) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  road.standins.take_down();
  ASSERT_TRUE(road.start());
  TextField field("Notes", "notes", "Notes");
  ASSERT_TRUE(field.focused()) << field.output();

  ASSERT_TRUE(road.dictate());

  // The audio and its description wait in the queue; nothing was pasted or written to history.
  std::vector<std::filesystem::path> files;
  ASSERT_TRUE(eventually(
      [&] {
        files = queued_files();
        return files.size() == 2 && files[0].extension() == ".json" && files[1].extension() == ".pcm";
      },
      60s))
      << road.program->output();
  EXPECT_EQ(files[0].stem(), files[1].stem());
  EXPECT_GT(std::filesystem::file_size(files[1]), 32'000u) << "less than a second of audio was kept";
  EXPECT_THAT(history_rows(), IsEmpty());
  EXPECT_FALSE(field.text().has_value()) << field.output();

  // The account poller finds the server again and recovers the queue into history. It looks
  // again 20 s after it found the server gone at start-up, which is most of this test's time.
  road.standins.bring_back();
  std::vector<HistoryRow> rows;
  ASSERT_TRUE(eventually([&] { return !(rows = history_rows()).empty(); }, 90s))
      << road.program->output() << road.standins.request_log();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].app, "Notes") << "the queue lost the window it was dictated into";
  EXPECT_GE(words_found(kSentence, rows[0].text) * 2, words_of(kSentence).size()) << "heard: " << rows[0].text;
  EXPECT_TRUE(eventually([] { return queued_files().empty(); }, 10s));
  // A recovered text goes to history only: the window has moved on since.
  EXPECT_FALSE(field.text().has_value()) << field.output();
}

struct QuitMoment {
  const char* name;
  bool released;  // the key was let go just before the quit
};

class ShellDictationQuit : public ::testing::TestWithParam<QuitMoment> {};

TEST_P(ShellDictationQuit, QuittingFromTheTrayLeavesTheOutputUnmuted) {
  RUN_IN_SESSION();
  Road road;
  ASSERT_TRUE(road.ready());
  ASSERT_TRUE(road.start());
  const auto item = tray_item();
  ASSERT_TRUE(item);
  ASSERT_FALSE(speakers_muted(road.pulse));

  ASSERT_TRUE(road.press());
  ASSERT_TRUE(eventually([&] { return speakers_muted(road.pulse); }, 30s)) << "the output was never muted";
  if (GetParam().released) {
    ASSERT_TRUE(road.release());
  }
  tray(*item, {"click", "Quit Orvale"});
  EXPECT_EQ(road.program->wait_exit(30s), 0) << road.program->output();
  EXPECT_FALSE(speakers_muted(road.pulse));
  if (!GetParam().released) (void)road.release();
}

INSTANTIATE_TEST_SUITE_P(Moments, ShellDictationQuit,
                         ::testing::Values(QuitMoment{"WhileRecording", false}, QuitMoment{"RightAfter", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvale::testing
