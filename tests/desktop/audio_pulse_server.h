#pragma once
// A private PulseAudio server for one test: a null sink "speech_in" (48 kHz stereo) whose
// monitor is remapped into the microphone "Virtual Microphone" (source virtual_mic, the default
// source), and a second null sink "speakers" as the default output. Muting a sink also silences
// its monitor, which is why the microphone's sink is not the default output.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvale::testing {

class PulseServer {
 public:
  // Starts the server and waits until it answers; failure() says why it did not.
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  const std::string& failure() const { return failure_; }
  // The address to pass as a client's server.
  std::string address() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Runs a program against this server and waits for it; its exit status, or -1.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr);
  // Starts a program against this server; its process id, or -1.
  pid_t start(const std::vector<std::string>& argv);
  // Waits for a program started with start(); false when it is still running at the deadline.
  bool wait_exited(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr);
  // `pactl` with these arguments; its standard output.
  std::string pactl(const std::vector<std::string>& args);

  // Freezes and thaws the server, to stand for a server that hangs.
  void pause();
  void resume();

 private:
  std::vector<std::string> environment() const;

  TempDir dir_;
  pid_t pid_ = -1;
  bool paused_ = false;
  std::string failure_;
};

}  // namespace orvale::testing
