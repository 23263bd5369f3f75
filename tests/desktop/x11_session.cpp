/*
 * Runs a private Xvfb server and, optionally, a window manager as child processes, and runs other
 * X programs against them. The constructor passes Xvfb one end of a pipe through -displayfd and
 * reads the display number back from it. With a window manager it then polls xprop until the root
 * window announces one. run() and start() hand each child the test's environment with DISPLAY
 * pointing at this server. Every started program is recorded in clients_, and the destructor ends
 * them, newest first, before the server.
 */
#include "x11_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

// Read to copy the test's own environment into every child; environment() swaps in this session's
// DISPLAY.
extern char** environ;

namespace orvale::testing {

namespace {

using namespace std::chrono_literals;

// Starts `argv` with `env`; stdin from `input_fd` (or /dev/null), output to `out`, and `keep_fd`
// left open in the child. The child dies with the test process.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& out, int input_fd = -1, int keep_fd = -1) {
  // The argv and envp arrays point into the callers' strings, which stay alive until execvpe
  // copies them in the child.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Only the /dev/null descriptor opened here is closed afterwards; a caller's input_fd stays the
  // caller's to close.
  const int in_fd = input_fd >= 0 ? input_fd : open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  // If either descriptor failed to open, no child is forked and -1 is returned.
  const pid_t pid = (in_fd < 0 || out_fd < 0) ? -1 : fork();
  if (pid == 0) {
    // The child gets SIGKILL when its parent dies; if the parent already died before prctl,
    // getppid no longer matches and the child exits at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    // Clearing close-on-exec keeps keep_fd open through exec, for Xvfb's -displayfd; dup2 also
    // clears it on descriptors 0 to 2, while every other O_CLOEXEC descriptor closes.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when exec fails; 127 is the shell's code for a command not found.
    _exit(127);
  }
  if (in_fd >= 0 && in_fd != input_fd) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  return pid;
}

// Polls every 5 ms without blocking; a waitpid error, such as a child already reaped, also counts
// as exited, with *status left at 0.
bool wait_exited(pid_t pid, std::chrono::milliseconds timeout, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int s = 0;
    const pid_t done = waitpid(pid, &s, WNOHANG);
    if (done == pid || done < 0) {
      if (status) *status = s;
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// SIGTERM first, then SIGKILL after 5 s without an exit; pid -1 from a failed spawn is ignored.
void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_exited(pid, 5s, nullptr)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

XSession::XSession(bool window_manager) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // -noreset keeps the server from resetting when its last client disconnects, and -nolisten tcp
  // keeps it to local connections.
  server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset"},
                  env, dir() / "xvfb.log", -1, fds[1]);
  // Closing the parent's copy of the write end lets the read below end at EOF if Xvfb exits
  // without writing a number.
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (server_ < 0 || number.empty()) {
    failure_ = "Xvfb did not start: " + read_file(dir() / "xvfb.log");
    return;
  }
  display_ = ":" + number;
  if (!window_manager) return;
  // Recorded in clients_, so the destructor ends the manager before the server.
  clients_.push_back(spawn({"matchbox-window-manager", "-use_titlebar", "no"}, environment(), dir() / "wm.log"));
  // The manager is up once it announces itself on the root window.
  const bool ready = wait_until([this] {
    std::string out;
    return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out) == 0 && out.find("window id") != std::string::npos;
  });
  // The server keeps running after this failure; the destructor still ends it.
  if (!ready) failure_ = "the window manager did not start: " + read_file(dir() / "wm.log");
}

XSession::~XSession() {
  // Ends the clients in reverse start order, then the server, so no client outlives the display it
  // uses.
  for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) end(*it);
  end(server_);
}

std::vector<std::string> XSession::environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (!entry.starts_with("DISPLAY=")) env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display_);
  return env;
}

// The output file is opened for appending, so it is removed first to keep an earlier run's output
// out of this result.
int XSession::run(const std::vector<std::string>& argv, std::string* output, const std::string& input) {
  const auto out = dir() / "run.out";
  std::filesystem::remove(out);
  int input_fd = -1;
  const auto in_path = dir() / "run.in";
  // Empty input means stdin comes from /dev/null.
  if (!input.empty()) {
    std::ofstream(in_path, std::ios::binary) << input;
    input_fd = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const pid_t pid = spawn(argv, environment(), out, input_fd);
  if (input_fd >= 0) close(input_fd);
  if (pid < 0) return -1;
  int status = 0;
  // After 30 s the child is killed, -1 is returned and *output is left unchanged.
  if (!wait_exited(pid, 30s, &status)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  if (output) *output = read_file(out);
  // Death by a signal also gives -1, the same value as a failure to start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t XSession::start(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  const pid_t pid = spawn(argv, environment(), log);
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

void XSession::stop(pid_t pid) {
  // Removed from clients_ first, so the destructor does not end this pid a second time.
  std::erase(clients_, pid);
  end(pid);
}

}  // namespace orvale::testing
