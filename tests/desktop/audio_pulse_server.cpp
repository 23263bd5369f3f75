/*
 * Runs a private pulseaudio process for one test, configured by a script written into the test's
 * temporary folder. The constructor then polls until the server's socket exists and `pactl info`
 * succeeds, and records any failure in failure_. Every child process, whether the server itself or
 * a program from run() or start(), is launched through spawn with environment(), so it reaches
 * only this server and keeps its files in the folder. The destructor thaws a paused server, sends
 * SIGTERM, and falls back to SIGKILL after ten seconds.
 */
#include "audio_pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvale::testing {

namespace {

using namespace std::chrono_literals;

// Starts `argv` with `env`, its output going to `out`. The child is killed when the test process
// dies, so a crashed test leaves no server behind.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& out) {
  // Both arrays are null-terminated and point into the caller's strings, which stay alive until
  // execvpe has copied them.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The descriptors are opened with O_CLOEXEC so that the parent's copies never leak into other
  // children. The copies made by dup2 in the child lose that flag and survive exec.
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  // If either open failed, there is no fork and -1 is returned. Whichever descriptor did open is
  // closed below.
  const pid_t pid = (in_fd < 0 || out_fd < 0) ? -1 : fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the death signal would never come, so the child
    // leaves at once.
    if (getppid() != parent) _exit(127);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    // Nothing else of the test (a stand-in's socket held here would outlive its close).
    close_range(3, ~0U, 0);
    execvpe(args[0], args.data(), envp.data());
    // This line is reached only when exec fails, and 127 is the status of a command that could not
    // be run.
    _exit(127);
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  return pid;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PulseServer::PulseServer() {
  // The runtime folder named by XDG_RUNTIME_DIR and PULSE_RUNTIME_PATH must exist before the
  // server starts.
  std::filesystem::create_directories(dir() / "runtime");
  {
    // The inner scope closes and flushes the script before pulseaudio reads it.
    std::ofstream script(dir() / "default.pa");
    script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (dir() / "native").string() << "\n"
           << "load-module module-null-sink sink_name=speech_in rate=48000 channels=2\n"
           << "load-module module-remap-source source_name=virtual_mic master=speech_in.monitor "
              "source_properties=\"device.description='Virtual Microphone'\"\n"
           << "load-module module-null-sink sink_name=speakers rate=44100 channels=2\n"
           << "set-default-sink speakers\n"
           << "set-default-source virtual_mic\n";
  }
  // As root the server wants --system unless told otherwise; it must never exit on its own.
  pid_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
                "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-F", (dir() / "default.pa").string()},
               environment(), dir() / "pulseaudio.log");
  if (pid_ < 0) {
    failure_ = "pulseaudio could not be started";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // The server exited before becoming ready. It is reaped here and pid_ is reset so the
    // destructor skips it, and its log becomes the failure text.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "pulseaudio ended: " + read_all(dir() / "pulseaudio.log");
      return;
    }
    // The socket file can appear before the server accepts clients, so readiness also needs a
    // successful `pactl info` round trip.
    if (std::filesystem::exists(dir() / "native") && run({"pactl", "info"}) == 0) return;
    std::this_thread::sleep_for(20ms);  // polling interval of the readiness check
  }
  // On timeout pid_ stays set, so the destructor still stops the process.
  failure_ = "pulseaudio did not answer: " + read_all(dir() / "pulseaudio.log");
}

PulseServer::~PulseServer() {
  if (pid_ < 0) return;
  // A stopped process does not act on SIGTERM until it is continued, so the wait below would
  // otherwise always run out and end in SIGKILL.
  if (paused_) resume();
  kill(pid_, SIGTERM);
  if (!wait_exited(pid_, 10s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string PulseServer::address() const { return "unix:" + (dir() / "native").string(); }

std::vector<std::string> PulseServer::environment() const {
  // The children see this server only, and keep their files in its folder.
  const auto replaced = [](const std::string& entry) {
    // `rfind(name, 0) == 0` is a prefix test, which drops any inherited value of these variables
    // before the new ones are added.
    for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_SERVER=", "XDG_CONFIG_HOME="})
      if (entry.rfind(name, 0) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!replaced(*e)) env.emplace_back(*e);
  env.push_back("HOME=" + dir().string());
  env.push_back("XDG_CONFIG_HOME=" + (dir() / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + (dir() / "runtime").string());
  env.push_back("PULSE_RUNTIME_PATH=" + (dir() / "runtime").string());
  env.push_back("PULSE_SERVER=" + address());
  return env;
}

int PulseServer::run(const std::vector<std::string>& argv, std::string* output) {
  // The counter is shared by all instances in the process, so the output files are numbered
  // run-1.out, run-2.out, and so on.
  static int serial = 0;
  const auto out = dir() / ("run-" + std::to_string(++serial) + ".out");
  const pid_t pid = spawn(argv, environment(), out);
  if (pid < 0) return -1;
  int status = 0;
  // A program still running after 60 s is killed and reaped, and the call returns -1.
  if (!wait_exited(pid, 60s, &status)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  if (output) *output = read_all(out);
  // A program ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t PulseServer::start(const std::vector<std::string>& argv) {
  static int serial = 0;
  return spawn(argv, environment(), dir() / ("start-" + std::to_string(++serial) + ".out"));
}

bool PulseServer::wait_exited(pid_t pid, std::chrono::milliseconds timeout, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int s = 0;
  while (true) {
    const pid_t done = waitpid(pid, &s, WNOHANG);
    // A negative result, for example for a pid that was already reaped, is treated as exited with
    // status 0. With a timeout of 0 ms the loop checks once and returns.
    if (done == pid || done < 0) {
      if (status) *status = s;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);  // polling interval of the exit check
  }
}

std::string PulseServer::pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  // The exit status is ignored, so a failed pactl shows up as empty or error output.
  run(argv, &output);
  return output;
}

void PulseServer::pause() {
  // paused_ changes only when the signal was actually delivered, so the destructor's resume()
  // matches the server's real state.
  if (pid_ > 0 && kill(pid_, SIGSTOP) == 0) paused_ = true;
}

void PulseServer::resume() {
  if (pid_ > 0 && kill(pid_, SIGCONT) == 0) paused_ = false;
}

}  // namespace orvale::testing
