#pragma once
// A private X display for one test: Xvfb on a free display number, optionally with
// matchbox-window-manager, and helpers to run X clients (xdotool, xclip, setxkbmap) against it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvale::testing {

class XSession {
 public:
  // Starts the server (and the window manager) and waits until they serve; failure() says why not.
  explicit XSession(bool window_manager = true);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& failure() const { return failure_; }
  // The display name (":N") to pass to the facilities.
  const std::string& display() const { return display_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Runs a program on this display and waits for it; its exit status, or -1. `input` goes to
  // its standard input; its standard output to `output`.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr, const std::string& input = "");
  // Starts a program on this display, its output going to `log`; its process id, or -1. It is
  // killed at the end of the session at the latest.
  pid_t start(const std::vector<std::string>& argv, const std::filesystem::path& log);
  // Ends a program started with start().
  void stop(pid_t pid);

 private:
  std::vector<std::string> environment() const;

  TempDir dir_;
  std::string display_;
  pid_t server_ = -1;
  std::vector<pid_t> clients_;
  std::string failure_;
};

// Polls `condition` until it holds; false when it still does not after `timeout`.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The whole content of a file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace orvale::testing
