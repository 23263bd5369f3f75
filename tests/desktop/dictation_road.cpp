/*
 * Provides helpers for desktop tests of the dictation flow. RoadStandins registers replies for the
 * API paths on an HTTPS server, configures a speech service, writes a CA file covering both, and
 * exposes the environment variables that point the program at them. run_tool and Child start
 * processes with current_env(), giving each its own log in the session home. TextField drives a
 * Python script and reads its printed lines. The remaining functions read what the program leaves
 * behind: the clipboard, the Caps Lock state, the history database, and the pending files.
 */
#include "dictation_road.h"

// Before X11's headers, whose Status macro would rename ours.
#include "core/store/connection.h"
#include "core/store/statement.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell_harness.h"
#include "x11_text_field.h"


namespace orvale::testing {

namespace {

using namespace std::chrono_literals;

// This prefix is joined with each route path in route().
const std::string kApi = "/api/dictation/";

std::filesystem::path next_log(const std::string& stem) {
  // The counter is shared by every stem, so names never repeat, for example tool-1.out followed by
  // text-field-2.out.
  static int serial = 0;
  std::string name = stem;
  name += '-';
  name += std::to_string(++serial);
  name += ".out";
  return session_home() / name;
}

}  // namespace

RoadStandins::RoadStandins(const std::filesystem::path& dir, const std::string& answer)
    : certificate_(make_test_certificate()),
      server_(certificate_),
      speech_(kRoadSpeechKey, answer.empty() ? SttStandin::Mode::recognising : SttStandin::Mode::scripted),
      ca_file_(dir / "standins-ca.pem") {
  if (!answer.empty()) speech_.set_default_script(final_text_script(answer));
  // The HTTPS client takes the first certificate of the file, the speech client every one.
  std::ofstream(ca_file_) << certificate_.certificate_pem << '\n' << read_text(speech_.ca_file());
  // The normal replies are registered before any program can connect.
  route(true);
}

std::vector<std::string> RoadStandins::program_env() const {
  // no_proxy keeps the program's local requests off any proxy set in the inherited environment.
  return {"ORVALE_API_HOST=" + server_.origin(), "ORVALE_SITE_HOST=" + server_.origin(),
          "ORVALE_STT_HOST=" + speech_.url(),    "ORVALE_CA_FILE=" + ca_file_.string(),
          "no_proxy=127.0.0.1,localhost",        "NO_PROXY=127.0.0.1,localhost"};
}

std::string RoadStandins::request_log() const {
  std::string log;
  // Produces one "METHOD target" line per request, in the order requests() returns them.
  for (const auto& request : server_.requests()) log += request.method + " " + request.target + "\n";
  return log;
}

void RoadStandins::take_down() { route(false); }
void RoadStandins::bring_back() { route(true); }

// take_down and bring_back register every path again, each with either its normal reply or the
// dropping reply `down`.
void RoadStandins::route(bool up) {
  StandinReply down;
  down.drop = true;
  auto answer = [&](const char* method, const std::string& path, StandinReply reply) {
    server_.on(method, kApi + path, up ? std::move(reply) : down);
  };
  answer("GET", "app/me", json_reply(200, {{"email", "road@127.0.0.1"}}));
  answer("POST", "app/session",
         json_reply(200, {{"sessionId", "road-session"},
                          {"apiKey", kRoadSpeechKey},
                          {"maxSeconds", 3600},
                          {"model", "stt-rt-v3"}}));
  answer("POST", "app/session/end", json_reply(200, Json::object()));
  // An empty rewrite leaves the dictated text as it is.
  for (const char* path : {"app/polish", "app/transform", "app/summarize"})
    answer("POST", path, json_reply(200, {{"text", ""}}));
}

bool seed_device_token(const std::string& token) {
  // Unlocked with an empty password; its files go to the session's private home.
  if (run_tool({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, nullptr, "\n") != 0) return false;
  if (run_tool({"secret-tool", "store", "--label=Orvale", "service", "Orvale", "account", "device-token"}, nullptr,
               token) != 0)
    return false;
  std::string stored;
  run_tool({"secret-tool", "lookup", "service", "Orvale", "account", "device-token"}, &stored);
  // Succeeds only when the lookup returns exactly the token that was stored.
  return stored == token;
}

int run_tool(const std::vector<std::string>& argv, std::string* output, const std::string& input) {
  const auto log = next_log("tool");
  int in_fd = -1;
  std::filesystem::path in_file;
  // Non-empty input is written to a file beside the log and given to the child as stdin. Empty
  // input leaves in_fd at -1.
  if (!input.empty()) {
    in_file = log.string() + ".in";
    std::ofstream(in_file) << input;
    in_fd = open(in_file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const pid_t pid = spawn_process(argv, current_env(), log, in_fd);
  // The child has its own copy of the descriptor, so the parent closes its copy whether or not the
  // spawn worked.
  if (in_fd >= 0) close(in_fd);
  if (pid < 0) return -1;
  int status = 0;
  // A tool still running after 30 s is killed and reaped. A failed spawn, a timeout, and a signal
  // death all give -1.
  const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  if (output) *output = read_text(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::Child(const std::vector<std::string>& argv, std::filesystem::path log) : log_(std::move(log)) {
  pid_ = spawn_process(argv, current_env(), log_);
}

Child::~Child() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // The child gets 10 s to exit after SIGTERM before it is killed.
  if (!eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Child::output() const { return read_text(log_); }

TextField::TextField(const std::string& title, const std::string& instance, const std::string& window_class) {
  const auto script = session_home() / "text_field.py";
  std::ofstream(script) << kTextFieldScript;
  child_ = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/python3", script.string(), title, instance, window_class, ""},
      next_log("text-field"));
}

bool TextField::focused() {
  return eventually([&] { return printed("focus"); });
}

bool TextField::printed(const std::string& line) const {
  // A newline is prepended so that the first line can match too, and only whole lines match. For
  // example, "focus" matches "x\nfocus\n" but not "focused\n".
  return ("\n" + output()).find("\n" + line + "\n") != std::string::npos;
}

std::optional<std::string> TextField::text() const {
  std::optional<std::string> last;
  std::istringstream lines(output());
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("text ")) last = line.substr(5);
  return last;
}

std::string clipboard_text() {
  std::string text;
  // A failing xclip, for example when the clipboard is empty, gives "".
  if (run_tool({"xclip", "-o", "-selection", "clipboard"}, &text) != 0) return "";
  return text;
}

bool set_clipboard(const std::string& text) {
  // xclip stays behind as the owner until another client takes the clipboard.
  if (run_tool({"xclip", "-i", "-selection", "clipboard"}, nullptr, text) != 0) return false;
  // Polls for up to 10 s until reading the clipboard back gives the same text.
  return eventually([&] { return clipboard_text() == text; }, 10s);
}

bool caps_lock_on() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  XCloseDisplay(display);
  // The display is closed before the result is read, which works because `state` is a filled copy.
  return (state.locked_mods & LockMask) != 0;
}

std::vector<HistoryRow> history_rows() {
  std::vector<HistoryRow> rows;
  sqlite3* opened = nullptr;
  const auto path = data_dir() / "history.sqlite";
  const int status = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  // The handle is wrapped before the status is checked, because sqlite3_open_v2 can return a
  // handle even when it fails.
  const Connection db(opened);
  if (status != SQLITE_OK) return rows;
  // Waits up to 2 s for a lock that the running program may be holding.
  sqlite3_busy_timeout(db.get(), 2000);
  auto select = Statement::prepare(db.get(), "SELECT kind, text, raw, app, seconds FROM history ORDER BY id");
  if (!select) return rows;
  auto column = [&](int i) { return column_text(select->get(), i).value_or(""); };
  // Stops when step() fails or has no more rows. NULL text columns become "".
  for (auto row = select->step(); row && *row; row = select->step())
    rows.push_back({column(0), column(1), column(2), column(3), sqlite3_column_double(select->get(), 4)});
  return rows;
}

std::vector<std::filesystem::path> queued_files() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error_code form leaves the list empty instead of throwing when the pending folder is
  // missing.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "pending", error))
    files.push_back(entry.path());
  // Sorted by path, because directory order is unspecified.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace orvale::testing
