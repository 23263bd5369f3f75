#pragma once
// Calling commands as the shell does, with a recording answer channel.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/command_call.h"

namespace orvale::testing {

// Every answer one call received, for waiting and for counting.
class AnswerLog {
 public:
  std::function<void(CommandAnswer)> channel() {
    return [this](CommandAnswer answer) {
      // Notified under the lock: a waiter may destroy the log as soon as it sees the answer.
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      changed_.notify_all();
    };
  }
  // Waits until at least one answer came; none after `timeout`.
  std::optional<CommandAnswer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CommandAnswer> answers_;
};

struct Called {
  bool handled = false;
  std::optional<CommandAnswer> answer;  // none: no answer (unknown command, or none in time)
  std::size_t answers = 0;              // how many answers the call got

  bool ok() const { return answer && answer->ok(); }
  // The answer's JSON text, or "error: <text>", or "<no answer>".
  std::string text() const {
    if (!answer) return "<no answer>";
    return answer->ok() ? answer->value() : "error: " + answer->message();
  }
  Json json() const { return Json::parse(answer->value()); }
};

// Dispatches `name` with `args` and waits for its answer (task commands answer later).
inline Called invoke(App& app, std::string name, Json args = Json::object()) {
  auto log = std::make_shared<AnswerLog>();
  CommandCall call{std::move(name), std::move(args), [log](CommandAnswer a) { log->channel()(std::move(a)); }};
  Called called;
  called.handled = dispatch_command(app, std::move(call));
  if (called.handled) called.answer = log->wait();
  called.answers = log->count();
  return called;
}

}  // namespace orvale::testing
