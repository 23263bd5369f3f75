#pragma once
// Runs the real program in a private desktop (shell_session.sh: Xvfb, a window manager, a private
// D-Bus with tray and notification stand-ins) and looks at what it does there.
//
// A test calls run_in_shell_session(), which runs the same test again inside the session; the
// inner run (in_shell_session() true) starts the program and checks.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs the current test inside a session and returns, unless already inside one.
#define RUN_IN_SESSION(...)                                       \
  if (!::orvale::testing::in_shell_session()) {                   \
    ASSERT_EQ(::orvale::testing::run_in_shell_session({__VA_ARGS__}), 0); \
    return;                                                       \
  }

namespace orvale::testing {

using namespace std::chrono_literals;

// True inside the session.
bool in_shell_session();
// Runs the current test inside a fresh session with its own home folder; the exit status
// (0 when every check there passed), or -1 when it did not run.
int run_in_shell_session(const std::vector<std::string>& extra_env = {});

// Polls `condition` until it holds or `timeout` passes; its last value.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s);

// Paths of the session.
std::filesystem::path session_home();
std::filesystem::path data_dir();         // the program's data folder
std::filesystem::path standin_dir();      // tray.log, notifications.log
std::string read_text(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Starts `args` (a path, or a name looked up in PATH) with exactly `env`; standard input from
// `stdin_fd` (/dev/null when negative), standard output and error appended to `log` (inherited
// when empty), no other descriptor of the test. The process id, or -1.
pid_t spawn_process(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& log,
                    int stdin_fd = -1);
// This process's environment, without the entries that start with one of `dropped_prefixes`.
std::vector<std::string> current_env(const std::vector<std::string>& dropped_prefixes = {});

// The program as a child process, with the session's environment; `env` entries replace the
// session's variables of the same name.
class Program {
 public:
  explicit Program(std::vector<std::string> args = {}, std::vector<std::string> env = {});
  ~Program();  // kills it if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or none when it still runs at the deadline (or was
  // ended by a signal: then -signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
  std::optional<int> status_;
};

// The program's tray item as "<bus name> <object path>", once the watcher has it.
std::optional<std::string> tray_item(std::chrono::milliseconds timeout = 60s);
// tray_client.py against the item; its output.
std::string tray(const std::string& item, const std::vector<std::string>& args);

}  // namespace orvale::testing
