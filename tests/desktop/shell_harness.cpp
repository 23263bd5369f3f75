/*
 * Runs each desktop test inside a private session. run_in_shell_session builds a temporary home
 * and a cleaned environment, then runs this same test binary again through shell_session.sh,
 * filtered to the current test. It sets a marker variable so in_shell_session can tell the inner
 * run from the outer one. spawn_process is the one launcher used by the session, by Program and by
 * tray. eventually is the polling step that every wait here is built on.
 */
#include "shell_harness.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "leftover_processes.h"
#include "support/temp_dir.h"

// The process environment, which current_env copies.
extern char** environ;

namespace orvale::testing {

namespace {

// Set to 1 in the session's environment; in_shell_session only checks that it is present.
constexpr const char* kMark = "ORVALE_SHELL_SESSION";

std::filesystem::path here() { return std::filesystem::path(ORVALE_DESKTOP_TEST_DIR); }

// The pointers point into each string's own buffer, so `strings` must stay alive and unchanged
// until the spawn call returns. The array ends with nullptr, as exec-style argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}


}  // namespace

// Takes args and env by value so that their buffers outlive the pointer arrays. stdin is
// `stdin_fd` or /dev/null. stdout and stderr are appended to `log` when a log is given and
// inherited otherwise. Returns -1 when the spawn fails.
pid_t spawn_process(std::vector<std::string> args, std::vector<std::string> env, const std::filesystem::path& log,
                    int stdin_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must come after the open of fd 1, so that stderr becomes a copy of the log descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Nothing else of the test: a stand-in's socket held by a child outlives the stand-in's close.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  // posix_spawnp looks up argv[0] on PATH. Because pid is not used on failure, it is reset to -1.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Keeps every environ entry that starts with none of the prefixes. The prefixes carry their '=',
// so "HOME=" drops HOME but keeps HOMEDIR.
std::vector<std::string> current_env(const std::vector<std::string>& dropped_prefixes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool drop = false;
    for (const auto& prefix : dropped_prefixes) drop = drop || entry.starts_with(prefix);
    if (!drop) env.push_back(entry);
  }
  return env;
}

bool in_shell_session() { return std::getenv(kMark) != nullptr; }

// Inside a session, HOME is the private temporary home set by run_in_shell_session.
std::filesystem::path session_home() { return std::getenv("HOME"); }
std::filesystem::path data_dir() { return session_home() / "data" / "com.kestrune.orvale"; }
std::filesystem::path standin_dir() { return session_home() / "standins"; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty lines are skipped. A missing file gives an empty vector.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

int run_in_shell_session(const std::vector<std::string>& extra_env) {
  TempDir home;
  for (const char* sub : {"run", "standins", "data", "config"}) std::filesystem::create_directory(home / sub);
  // XDG_RUNTIME_DIR must be owned by the user with mode 0700.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);

  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Runs this same executable again, filtered to exactly the running test, e.g.
  // --gtest_filter=ShellXTerm.ARewrite...
  std::vector<std::string> args = {"/bin/sh", (here() / "shell_session.sh").string(), self,
                                   std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  // Outer values are dropped first, so the session values pushed below are the only entries with
  // those names.
  auto env = current_env({"HOME=", "XDG_", "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "PULSE_", "ORVALE_"});
  env.push_back("HOME=" + home.path().string());
  // The program's data folder alone moves; everything else the program or a test opens finds the
  // session's XDG folders under the private home.
  env.push_back(std::string("ORVALE_DATA_DIR=") + (home / "data" / "com.kestrune.orvale").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  env.push_back("ORVALE_STANDIN_DIR=" + (home / "standins").string());
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("GDK_BACKEND=x11");
  // Nothing outside: the server and the update host refuse at once.
  env.push_back("ORVALE_API_HOST=https://127.0.0.1:1");
  env.push_back("ORVALE_UPDATE_HOST=https://127.0.0.1:1");
  env.push_back(std::string(kMark) + "=1");
  for (const auto& e : extra_env) env.push_back(e);

  adopt_orphans();
  const pid_t pid = spawn_process(args, env, {});
  if (pid < 0) return -1;
  const int status = wait_then_end_leftovers(pid);
  // Returns the child's exit code. Returns -1 if it could not be spawned or did not exit normally.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns true at once when the condition already holds. Otherwise polls every 20 ms; after the
// deadline it checks once more, so a condition that became true during the last sleep still
// counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Program::Program(std::vector<std::string> args, std::vector<std::string> env) {
  static int count = 0;
  // The counter is shared by every Program in the process, so logs are program-1.log,
  // program-2.log and so on.
  log_ = session_home() / ("program-" + std::to_string(++count) + ".log");
  args.insert(args.begin(), ORVALE_BINARY);
  // The given variables replace the session's (getenv finds the first entry of a name).
  std::vector<std::string> replaced;
  // Takes each given variable's "NAME=" prefix, e.g. "PULSE_SERVER=" from "PULSE_SERVER=/x". The
  // session's entry with that name is then dropped, so the given value is the only one.
  for (const auto& e : env) replaced.push_back(e.substr(0, e.find('=') + 1));
  auto all = current_env(replaced);
  for (auto& e : env) all.push_back(std::move(e));
  pid_ = spawn_process(args, all, log_);
}

// Kills and reaps only a child that wait_exit has not already reaped.
Program::~Program() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// The status is cached once reaped. It is the exit code, or the signal number negated (SIGKILL
// gives -9). It stays empty if the program has not exited by the timeout.
std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  eventually(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
      },
      timeout);
  return status_;
}

std::string Program::output() const { return read_text(log_); }

std::optional<std::string> tray_item(std::chrono::milliseconds timeout) {
  std::optional<std::string> item;
  eventually(
      [&] {
        // The newest line in tray.log is the tray item to use. The wait lasts until the file has
        // at least one non-empty line.
        const auto lines = read_lines(standin_dir() / "tray.log");
        if (!lines.empty()) item = lines.back();
        return item.has_value();
      },
      timeout);
  return item;
}

std::string tray(const std::string& item, const std::vector<std::string>& args) {
  // The item is split at its first space into the client's first two arguments.
  const auto space = item.find(' ');
  const std::string out = (session_home() / "tray-client.out").string();
  std::vector<std::string> argv = {"/usr/bin/python3", (here() / "standins" / "tray_client.py").string(),
                                   item.substr(0, space), item.substr(space + 1)};
  argv.insert(argv.end(), args.begin(), args.end());
  // Removes the old output first, so the text returned comes only from this run.
  std::filesystem::remove(out);
  const pid_t pid = spawn_process(argv, current_env(), out);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return read_text(out);
}

}  // namespace orvale::testing
