// The settings, device and queue commands against the recording fakes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/app/register_shortcuts.h"
#include "core/settings/settings_json.h"
#include "core/settings/settings_reader.h"
#include "core/settings/settings_store.h"
#include "core/util/file_io.h"
#include "support/app_rig.h"
#include "support/command_caller.h"

namespace orvale {
namespace {

using namespace std::chrono_literals;
using testing::invoke;

// 16 kHz, mono, 16-bit format given to every fake input in these tests.
const StreamConfig k16kMono{16000, 1, SampleFormat::i16};

// Each test starts with launch_at_login on, the live shortcuts registered and the login entry
// enabled, then clears the fake's call log so tests see only the calls that save makes.
class SettingsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = settings_default();
    live.launch_at_login = true;
    *rig.state.settings.lock() = live;
    ASSERT_TRUE(register_shortcuts(rig.shortcuts, live));
    rig.launch_at_login.set_enabled(true);
    rig.shortcuts.clear_calls();
  }
  // Sends the full record as the page would, through settings_to_value.
  testing::Called save(const Settings& settings) {
    return invoke(rig.app, "save_settings", {{"settings", settings_to_value(settings)}});
  }
  // Reads the settings file back; empty when the file is missing or does not parse, which is how
  // tests see that nothing was stored.
  std::optional<Settings> stored() {
    auto text = read_file(rig.state.data_dir / kSettingsFileName);
    if (!text) return std::nullopt;
    auto settings = parse_settings_text(*text);
    if (!settings) return std::nullopt;
    return *settings;
  }
  // The three shortcuts in the order the fake reports them as registered.
  std::vector<std::string> registered_texts(const Settings& s) {
    return {s.shortcut, s.transform_shortcut, s.paste_last_shortcut};
  }

  testing::AppRig rig;
  Settings live;
};

// Saving an identical record makes no shortcut or login calls but still writes the file.
TEST_F(SettingsCommandTest, UnchangedRecordRegistersNothingAndWritesTheFile) {
  EXPECT_EQ(save(live).text(), "null");
  EXPECT_TRUE(rig.shortcuts.calls().empty());
  EXPECT_TRUE(rig.launch_at_login.calls().empty());
  EXPECT_EQ(stored(), live);
  EXPECT_EQ(clone_settings(rig.state), live);
}

TEST_F(SettingsCommandTest, ChangedPasteLastShortcutRegistersTheNewSet) {
  Settings next = live;
  next.paste_last_shortcut = "CommandOrControl+Alt+B";
  EXPECT_EQ(save(next).text(), "null");
  // All three shortcuts are registered again, after everything is first unregistered.
  EXPECT_EQ(rig.shortcuts.registered(), registered_texts(next));
  EXPECT_EQ(rig.shortcuts.calls().front(), "unregister_all");
  EXPECT_EQ(stored(), next);
}

// A refused shortcut stops the save before the login entry, the file and the in-memory settings
// change, even though theme and launch_at_login differ.
TEST_F(SettingsCommandTest, RefusedShortcutRestoresTheOldSetAndStoresNothing) {
  Settings next = live;
  next.shortcut = "F13";
  next.theme = "dark";
  next.launch_at_login = false;
  rig.shortcuts.refuse("F13", "the key combination is taken");
  EXPECT_EQ(save(next).text(), "error: This shortcut cannot be used: the key combination is taken");
  // The live set is registered again after the refusal.
  EXPECT_EQ(rig.shortcuts.registered(), registered_texts(live));
  EXPECT_TRUE(rig.launch_at_login.calls().empty());
  EXPECT_FALSE(stored().has_value());
  EXPECT_EQ(clone_settings(rig.state), live);
}

// The login entry is switched to follow launch_at_login; its failure still answers null, and the
// setting is stored.
TEST_F(SettingsCommandTest, LoginEntryFollowsTheSettingAndItsFailureIsNotReported) {
  Settings next = live;
  next.launch_at_login = false;
  rig.launch_at_login.fail("read-only folder");
  EXPECT_EQ(save(next).text(), "null");
  EXPECT_EQ(rig.launch_at_login.calls(), std::vector<std::string>{"disable"});
  EXPECT_FALSE(stored()->launch_at_login);

  // With an empty failure text the next enable succeeds, as is_enabled shows.
  rig.launch_at_login.fail("");
  next.launch_at_login = true;
  EXPECT_EQ(save(next).text(), "null");
  EXPECT_EQ(rig.launch_at_login.calls(), (std::vector<std::string>{"disable", "enable"}));
  EXPECT_TRUE(rig.launch_at_login.is_enabled());
}

// A folder at the settings path makes the write fail after the shortcuts and the login entry have
// changed, so both are put back: the login entry is disabled and then enabled again.
TEST_F(SettingsCommandTest, FailedWritePutsShortcutsAndLoginEntryBack) {
  std::filesystem::create_directory(rig.state.data_dir / kSettingsFileName);  // cannot be replaced
  Settings next = live;
  next.transform_shortcut = "F9";
  next.launch_at_login = false;
  auto called = save(next);
  ASSERT_FALSE(called.ok());
  EXPECT_FALSE(called.answer->message().empty());
  // A rewrite key registered for settings that were never stored would start dictations.
  EXPECT_EQ(rig.shortcuts.registered(), registered_texts(live));
  EXPECT_TRUE(rig.launch_at_login.is_enabled());
  EXPECT_EQ(rig.launch_at_login.calls(), (std::vector<std::string>{"disable", "enable"}));
  EXPECT_EQ(clone_settings(rig.state), live);
}

// Once the live settings record the tray hint as shown, a page copy with it unset does not clear
// it, while the other fields are still taken.
TEST_F(SettingsCommandTest, TrayHintStaysShownOnceShown) {
  live.tray_hint_shown = true;
  *rig.state.settings.lock() = live;
  Settings page_copy = live;
  page_copy.tray_hint_shown = false;  // the page loaded its copy before the hint was shown
  page_copy.theme = "dark";
  EXPECT_EQ(save(page_copy).text(), "null");
  EXPECT_TRUE(stored()->tray_hint_shown);
  EXPECT_EQ(stored()->theme, "dark");

  // Before the hint was shown the page's value is stored as it comes.
  live.tray_hint_shown = false;
  *rig.state.settings.lock() = live;
  Settings shown = live;
  shown.tray_hint_shown = true;
  EXPECT_EQ(save(shown).text(), "null");
  EXPECT_TRUE(stored()->tray_hint_shown);
}

// Keys missing from the saved record take default values, not the live ones.
TEST_F(SettingsCommandTest, MissingKeysTakeTheirDefaults) {
  EXPECT_EQ(invoke(rig.app, "save_settings", {{"settings", {{"theme", "dark"}}}}).text(), "null");
  Settings expected = settings_default();
  expected.theme = "dark";
  EXPECT_EQ(stored(), expected);
}

class DeviceCommandsTest : public ::testing::Test {
 protected:
  testing::AppRig rig;
};

// Names are listed in the order added, with duplicates kept; the input whose last field is 0 is
// left out. A listing failure answers an empty array, not an error.
TEST_F(DeviceCommandsTest, MicrophonesListsInputsInOrder) {
  rig.audio->add_input({"usb", "USB Mic", 1}, k16kMono);
  rig.audio->add_input({"monitor", "Speakers Monitor", 0}, k16kMono);
  rig.audio->add_input({"twin-1", "Twin", 2}, k16kMono);
  rig.audio->add_input({"twin-2", "Twin", 1}, k16kMono);
  EXPECT_EQ(invoke(rig.app, "microphones").text(), R"(["USB Mic","Twin","Twin"])");
  rig.audio->fail_listing("no sound server");
  EXPECT_EQ(invoke(rig.app, "microphones").text(), "[]");
}

// An empty mic name uses the default input.
TEST_F(DeviceCommandsTest, MicTestSendsLevelsAndEndsOnStop) {
  rig.audio->add_input({"usb", "USB Mic", 1}, k16kMono);
  rig.audio->set_default_input("usb");
  EXPECT_EQ(invoke(rig.app, "mic_test_start", {{"mic", ""}}).text(), "null");
  EXPECT_TRUE(rig.audio->input_running());

  bool levelled = false;
  // Each round advances the fake clock 100 ms and feeds 320 samples of 8000, for up to 200 rounds
  // until a mic-level event appears.
  for (int i = 0; i < 200 && !levelled; ++i) {
    rig.clock.advance(100ms);
    ASSERT_TRUE(rig.audio->deliver(fakes::sample_bytes(std::vector<std::int16_t>(320, 8000))));
    levelled = rig.events.wait_for([](const fakes::Event& e) { return e.name == "mic-level"; }, 50ms);
  }
  EXPECT_TRUE(levelled);

  EXPECT_EQ(invoke(rig.app, "mic_test_stop").text(), "null");
  // Stopping releases the input and clears the mic test state.
  EXPECT_TRUE(rig.audio->wait_for_released(1));
  EXPECT_FALSE(rig.state.mic_test.lock()->has_value());
  // A stop with no test running also answers null.
  EXPECT_EQ(invoke(rig.app, "mic_test_stop").text(), "null");
}

// Mics are chosen by name, and starting a test while one runs releases the first input before the
// second starts.
TEST_F(DeviceCommandsTest, SecondTestEndsTheFirst) {
  rig.audio->add_input({"usb", "USB Mic", 1}, k16kMono);
  rig.audio->add_input({"headset", "Headset", 1}, k16kMono);
  rig.audio->set_default_input("usb");
  ASSERT_EQ(invoke(rig.app, "mic_test_start", {{"mic", "USB Mic"}}).text(), "null");
  ASSERT_EQ(invoke(rig.app, "mic_test_start", {{"mic", "Headset"}}).text(), "null");
  EXPECT_TRUE(rig.audio->wait_for_released(1));
  // Started inputs are recorded by id: usb, then headset.
  EXPECT_EQ(rig.audio->started_inputs(), (std::vector<std::string>{"usb", "headset"}));
  EXPECT_TRUE(rig.audio->input_running());
  // The shell's hide runs the same stop.
  stop_mic_test(rig.app);
  EXPECT_TRUE(rig.audio->wait_for_released(2));
  EXPECT_FALSE(rig.state.mic_test.lock()->has_value());
}

// A recording held in state blocks the mic test, and a failed capture start leaves no mic test
// state.
TEST_F(DeviceCommandsTest, MicTestRefusedWhileRecordingAndOnCaptureFailure) {
  rig.audio->add_input({"usb", "USB Mic", 1}, k16kMono);
  rig.audio->set_default_input("usb");
  auto audio = std::make_shared<AudioChannel>();
  auto capture = start_capture(rig.audio, "", audio);
  ASSERT_TRUE(capture);
  *rig.state.recording.lock() =
      Recording{std::move(*capture), std::chrono::steady_clock::now(), std::make_shared<std::atomic<bool>>(false),
                RecordingMode::dictation};
  EXPECT_EQ(invoke(rig.app, "mic_test_start", {{"mic", ""}}).text(), "error: A recording is running.");
  // Clears the recording so the next start reaches the capture step.
  rig.state.recording.lock()->reset();

  rig.audio->fail_start("device busy");
  auto failed = invoke(rig.app, "mic_test_start", {{"mic", ""}});
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(rig.state.mic_test.lock()->has_value());
}

TEST_F(DeviceCommandsTest, CopyText) {
  EXPECT_EQ(invoke(rig.app, "copy_text", {{"text", "héllo"}}).text(), "null");
  EXPECT_EQ(rig.clipboard.content(), "héllo");
  rig.clipboard.fail_write("no clipboard owner");
  // The clipboard's error text is answered as given.
  EXPECT_EQ(invoke(rig.app, "copy_text", {{"text", "x"}}).text(), "error: no clipboard owner");
}

// Only https URLs whose host is exactly the site's lowercase host, followed by a slash, are
// opened. Other case, http, a bare host, longer hosts, the host inside a path, user info and a
// leading blank are all refused.
TEST_F(DeviceCommandsTest, OpenUrlOnlyOpensPagesOfTheSite) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://kestrune.com/orvale/help", true},
      {"https://kestrune.com/orvale/help?lang=bg", true},
      {"https://kestrune.com/", true},
      {"HTTPS://KESTRUNE.COM/orvale/help", false},
      {"https://Kestrune.com/orvale/help", false},
      {"http://kestrune.com/orvale/help", false},
      {"https://kestrune.com", false},
      {"https://kestrune.com.evil.example/", false},
      {"https://kestrune.community/", false},
      {"https://evil.example/https://kestrune.com/", false},
      {"https://kestrune.com@evil.example/", false},
      {" https://kestrune.com/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto before = rig.url_opener.opened().size();
    auto called = invoke(rig.app, "open_url", {{"url", c.url}});
    EXPECT_EQ(called.text(), c.opened ? "null" : "error: Only Kestrune pages can be opened.");
    // A refused URL never reaches the opener.
    EXPECT_EQ(rig.url_opener.opened().size(), before + (c.opened ? 1 : 0));
  }
  rig.url_opener.fail_with("no browser");
  // An opener failure answers the opener's own text.
  EXPECT_EQ(invoke(rig.app, "open_url", {{"url", "https://kestrune.com/x"}}).text(), "error: no browser");
}

// Ids with separators, dots, empty text or an absolute path answer null but delete nothing, inside
// or outside the queue.
TEST_F(DeviceCommandsTest, PendingDeleteRefusesIdsThatLeaveTheQueue) {
  const auto pending = rig.state.data_dir / "pending";
  std::filesystem::create_directories(pending / "sub");
  for (auto path : {rig.state.data_dir / "secret.pcm", rig.state.data_dir / "secret.json", pending / "sub.pcm",
                    pending / "sub" / "x.pcm", pending / "..pcm", pending / "1.pcm", pending / "1.json"})
    std::ofstream(path) << "x";
  // a/../1 would reach 1.pcm if it were joined as a path, so 1.pcm still existing afterwards shows
  // that this id was refused.
  for (const char* id : {"../secret", "..", "sub/x", "sub\\x", ".", "", "/etc/passwd", "a/../1"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(invoke(rig.app, "pending_delete", {{"id", id}}).text(), "null");
  }
  EXPECT_TRUE(std::filesystem::exists(rig.state.data_dir / "secret.pcm"));
  EXPECT_TRUE(std::filesystem::exists(pending / "sub" / "x.pcm"));
  EXPECT_TRUE(std::filesystem::exists(pending / "1.pcm"));
  EXPECT_EQ(invoke(rig.app, "pending_delete", {{"id", "404"}}).text(), "null");
  // A plain id removes both its .pcm and .json files, and an unknown id answers null.
  EXPECT_EQ(invoke(rig.app, "pending_delete", {{"id", "1"}}).text(), "null");
  EXPECT_FALSE(std::filesystem::exists(pending / "1.pcm"));
  EXPECT_FALSE(std::filesystem::exists(pending / "1.json"));
}

// An empty queue lists as an empty array, and a retry while a recovery is already running answers
// null.
TEST_F(DeviceCommandsTest, PendingListAndRetryNeverFail) {
  EXPECT_EQ(invoke(rig.app, "pending_list").text(), "[]");
  rig.state.recovering = true;  // a recovery already runs
  EXPECT_EQ(invoke(rig.app, "pending_retry").text(), "null");
}

}  // namespace
}  // namespace orvale
