#pragma once
// What the road of one dictation through the real program needs around it in a private desktop
// (shell_session.sh): the maker's server and the speech service as stand-ins in this process, the
// device token in the session's keyring, another program's text field, and the user's hands
// (xdotool, xclip).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/server_standin.h"
#include "support/stt_standin.h"
#include "support/test_cert.h"

namespace orvale::testing {

inline constexpr const char* kRoadDeviceToken = "road-device-token";
inline constexpr const char* kRoadSpeechKey = "road-speech-key";

// The maker's server and the speech service on 127.0.0.1, both trusted through one CA file.
class RoadStandins {
 public:
  // `answer` empty: the speech service recognises what it hears; otherwise it answers every end
  // of audio with `answer` at once.
  explicit RoadStandins(const std::filesystem::path& dir, const std::string& answer = "");
  RoadStandins(const RoadStandins&) = delete;
  RoadStandins& operator=(const RoadStandins&) = delete;

  // The variables that point the program at the stand-ins.
  std::vector<std::string> program_env() const;
  // Every route of the maker's server drops its connection (the server is down), or answers again.
  void take_down();
  void bring_back();

  // The requests the maker's server has had, one "METHOD target" a line.
  std::string request_log() const;

  ServerStandin& server() { return server_; }
  SttStandin& speech() { return speech_; }

 private:
  void route(bool up);

  TestCertificate certificate_;
  ServerStandin server_;
  SttStandin speech_;
  std::filesystem::path ca_file_;
};

// Starts the session's Secret Service (gnome-keyring, unlocked) and stores `token` where the
// program reads its device token. False when either step failed.
bool seed_device_token(const std::string& token = kRoadDeviceToken);

// Runs a tool with the session's environment and waits (bounded); its exit status or -1.
int run_tool(const std::vector<std::string>& argv, std::string* output = nullptr,
             const std::string& input = "");

// A program started with the session's environment, its output in `log`; ended with SIGTERM.
class Child {
 public:
  Child(const std::vector<std::string>& argv, std::filesystem::path log);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// The python3-gi window with one text field (x11_text_field.h), in the session.
class TextField {
 public:
  explicit TextField(const std::string& title, const std::string& instance = "", const std::string& window_class = "");
  // Waits until the window has the keyboard focus.
  bool focused();
  bool printed(const std::string& line) const;
  // The field's latest text, or none when it never changed.
  std::optional<std::string> text() const;
  std::string output() const { return child_->output(); }

 private:
  std::unique_ptr<Child> child_;
};

// The clipboard as another client sees it (xclip); "" when it holds no text.
std::string clipboard_text();
// Makes xclip the clipboard's owner with `text`.
bool set_clipboard(const std::string& text);
// Whether Caps Lock is locked on the display.
bool caps_lock_on();

// One row of the history table.
struct HistoryRow {
  std::string kind;
  std::string text;
  std::string raw;
  std::string app;
  double seconds = 0;
};
// The rows of history.sqlite in the data folder, oldest first; empty when it cannot be read.
std::vector<HistoryRow> history_rows();

// The files in the program's queue folder.
std::vector<std::filesystem::path> queued_files();

}  // namespace orvale::testing
