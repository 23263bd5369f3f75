#pragma once
// The signals by which a desktop session, a service manager or a terminal ends a program (TERM,
// HUP, INT), turned into the program's own orderly end on the main loop.

#include <functional>
#include <memory>

#include "core/util/result.h"

namespace orvale {

class QuitSignals {
 public:
  // Handles TERM, HUP and INT, except any the program was started with ignored (INT for a
  // program started in the background by a script, HUP under nohup): such a one stays ignored.
  // The first of them calls `on_signal` on the default main context; from that moment all three
  // have their default effect again, so a second one ends the process at once, even while the
  // first end is still under way. One instance at a time. Fails when the pipe or a handler
  // cannot be set up (nothing is then handled).
  static Result<std::unique_ptr<QuitSignals>> install(std::function<void()> on_signal);
  // Gives the handled signals their default effect back and stops watching.
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  QuitSignals() = default;
  void fired();

  std::function<void()> on_signal_;
  int read_fd_ = -1;
  unsigned watch_ = 0;
};

}  // namespace orvale
