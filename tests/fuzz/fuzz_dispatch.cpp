// Random command names and argument objects through the dispatcher, against a store in a
// temporary folder. No call may crash, and every handled call gets exactly one answer.
//
// Input: the first byte picks one of the thirty names (or, from 240 up, takes the first line as
// the name); the rest is the arguments as JSON text (anything unreadable becomes {}).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/api/http_client.h"
#include "core/app/app.h"
#include "core/app/config.h"
#include "core/commands/command_call.h"
#include "core/settings/settings.h"
#include "core/store/open_store.h"

namespace {

using namespace orvale;

// Input bytes below 240 pick a name by data[0] % 30; for example, byte 31 gives 31 % 30 = 1, which
// is "save_settings".
const char* const kNames[] = {
    "get_state",     "save_settings", "accept_terms",  "login",          "logout",       "stats",
    "history",       "history_audio", "retry_history", "delete_history", "clear_history", "set_liked",
    "groups",        "set_group",     "copy_text",     "summarize",      "meeting_start", "meeting_stop",
    "entries",       "save_entry",    "delete_entry",  "scratchpad",     "save_scratchpad", "microphones",
    "mic_test_start", "mic_test_stop", "pending_list", "pending_delete", "pending_retry", "open_url"};

// Small stand-ins of the shell's facilities: nothing outside the process is touched.
struct NoShortcuts final : GlobalShortcuts {
  // The id is the hash of the text, so the same text always gives the same id; only empty text is
  // rejected.
  Result<HotKeyId> parse(std::string_view accelerator) override {
    if (accelerator.empty()) return fail("empty shortcut");
    return static_cast<HotKeyId>(std::hash<std::string_view>{}(accelerator));
  }
  Status register_shortcut(std::string_view accelerator) override {
    auto id = parse(accelerator);
    // Registration fails only when parsing does, which means only for an empty accelerator.
    if (!id) return id.error();
    return {};
  }
  Status unregister(HotKeyId) override { return {}; }
  Status unregister_all() override { return {}; }
  void set_handler(ShortcutHandler) override {}
};
// A single text is shared by every Selection and starts as none.
struct MemoryClipboard final : Clipboard {
  std::mutex mutex;
  std::optional<std::string> text;
  Result<std::optional<std::string>> read_text(Selection) override {
    std::lock_guard lock(mutex);
    return text;
  }
  Status write_text(const std::string& t, Selection) override {
    std::lock_guard lock(mutex);
    text = t;
    return {};
  }
};
// The keys report untrusted and every keystroke fails, so paste and copy paths take their failure
// branches.
struct NoKeys final : SyntheticKeys {
  bool trusted() override { return false; }
  Selection front_selection() override { return Selection::clipboard; }
  Status send_paste(Selection) override { return fail("not trusted"); }
  Status send_copy() override { return fail("not trusted"); }
};
struct NoFrontWindow final : FrontWindow {
  std::optional<FrontWindowInfo> front_window() override { return std::nullopt; }
};
struct MemoryLogin final : LaunchAtLogin {
  std::atomic<bool> enabled{false};
  Status enable() override { enabled = true; return {}; }
  Status disable() override { enabled = false; return {}; }
  bool is_enabled() override { return enabled; }
};
struct SilentNotifier final : Notifier {
  Status notify(const std::string&, const std::string&) override { return {}; }
};
struct NoBrowser final : UrlOpener {
  Status open_url(const std::string&) override { return {}; }
};
struct NoWindows final : WindowControl {
  void show_main_window() override {}
  void quit() override {}
};
// Reads never find anything and writes fail, while deletes succeed.
struct EmptyKeychain final : Keychain {
  std::optional<std::string> read_password(std::string_view, std::string_view) override { return std::nullopt; }
  Status write_password(std::string_view, std::string_view, std::string_view) override { return fail("read-only"); }
  Status delete_password(std::string_view, std::string_view) override { return {}; }
};
// The device list is empty and every other call fails, so recording and mic-test commands reach
// their error answers.
struct NoAudio final : AudioDevices {
  Result<std::vector<AudioDevice>> input_devices() override { return std::vector<AudioDevice>{}; }
  Result<AudioDevice> default_input() override { return fail("No microphone found."); }
  Result<StreamConfig> input_config(const AudioDevice&) override { return fail("no device"); }
  Result<std::unique_ptr<AudioStream>> start_input(const AudioDevice&, const StreamConfig&, InputCallback) override {
    return fail("no device");
  }
  Result<AudioDevice> default_output() override { return fail("no output"); }
  Result<StreamConfig> output_config(const AudioDevice&) override { return fail("no output"); }
  Result<std::unique_ptr<AudioStream>> start_output(const AudioDevice&, const StreamConfig&, OutputCallback) override {
    return fail("no output");
  }
};
// The default output is always reported as an unmuted "out", and setting the mute state always
// succeeds.
struct NoMute final : OutputMute {
  OutputCheck check_default() override { return {"out", MuteState::not_muted}; }
  MuteState check_muted(const std::string&) override { return MuteState::not_muted; }
  Status set_muted(const std::string&, bool) override { return {}; }
};
struct DroppedEvents final : EventSink {
  void emit(std::string_view, const Json&) override {}
};

struct World {
  std::filesystem::path dir;
  AppState state;
  NoShortcuts shortcuts;
  MemoryClipboard clipboard;
  NoKeys keys;
  NoFrontWindow front;
  MemoryLogin login;
  SilentNotifier notifier;
  NoBrowser browser;
  NoWindows windows;
  EmptyKeychain keychain;
  std::shared_ptr<NoAudio> audio = std::make_shared<NoAudio>();
  NoMute mute;
  DroppedEvents events;
  Runtime runtime;
  std::unique_ptr<App> app;

  World() {
    // mkdtemp fills in the X's in place; without a folder there is no store, so a failure aborts.
    char pattern[] = "/tmp/fuzz_dispatch.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    state.data_dir = dir;
    auto db = open_store(dir);
    if (!db) std::abort();
    *state.db.lock() = std::move(*db);
    *state.settings.lock() = settings_default();
    // Server calls go to a loopback port where nothing listens.
    auto client = HttpClient::create(default_http_options(AppConfig{}));
    if (!client) std::abort();
    // The App receives the state, the facilities, the runtime, the system clock and the API
    // endpoint built from the client above.
    app = std::make_unique<App>(App{state,
                                    Facilities{shortcuts, clipboard, keys, front, login, notifier, browser, windows,
                                               keychain, audio, mute, events},
                                    runtime,
                                    system_clock(),
                                    ApiEndpoint{*client, "https://127.0.0.1:9/api/dictation"},
                                    "https://kestrune.com",
                                    SttEndpoint{}});
  }
};

World& world() {
  // Lives until the process ends (tasks may still use it); its folder goes at exit.
  static World* w = [] {
    auto* made = new World();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(world().dir, ignored);
    });
    return made;
  }();
  return *w;
}

// Held through a shared_ptr captured by the answer callback, so an answer that arrives after this
// input has returned still finds a live object.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An input needs at least its first byte to choose a name.
  if (size == 0) return 0;
  std::string name;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Bytes 240 to 255 take the name from the text up to the first newline; for example, F0 followed
  // by "foo\n{}" gives name "foo" and arguments "{}". With no newline, the whole rest is the name
  // and the arguments are empty.
  if (data[0] < 240) {
    name = kNames[data[0] % 30];
  } else {
    auto end = rest.find('\n');
    name = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // Parsing with exceptions off marks bad text as discarded; empty text is discarded too and
  // becomes {}.
  Json args = Json::parse(rest, nullptr, false);
  if (args.is_discarded()) args = Json::object();

  auto answers = std::make_shared<Answers>();
  CommandCall call{name, std::move(args), [answers](CommandAnswer answer) {
                     // Only successful answers must be JSON text; error answers are not parsed.
                     if (answer.ok() && Json::parse(answer.value(), nullptr, false).is_discarded()) {
                       std::fprintf(stderr, "answer is not JSON: %s\n", answer.value().c_str());
                       std::abort();
                     }
                     std::lock_guard lock(answers->mutex);
                     ++answers->count;
                     answers->changed.notify_all();
                   }};
  // Returns false for names the dispatcher does not handle; such calls must not answer at all.
  const bool handled = dispatch_command(*world().app, std::move(call));
  std::unique_lock lock(answers->mutex);
  if (!handled) {
    if (answers->count != 0) std::abort();
    return 0;
  }
  // Waits up to eight seconds and releases the lock meanwhile, so an answer from another thread
  // can be counted.
  if (!answers->changed.wait_for(lock, std::chrono::seconds(8), [&] { return answers->count > 0; })) {
    std::fprintf(stderr, "no answer to %s\n", name.c_str());
    std::abort();
  }
  // Compares against one the answers counted at the moment the wait ended.
  if (answers->count != 1) std::abort();
  return 0;
}
