/*
 * Records each keystroke under a mutex. send_paste and send_copy fetch their hook under the lock
 * and pass it to send. send checks the failure text, records the keystroke and runs the hook only
 * after the lock is dropped, so a hook can call back into this fake without deadlock. trusted()
 * only reports the flag; sending does not consult it.
 */
#include "fakes/fake_synthetic_keys.h"

namespace orvale::fakes {

bool FakeSyntheticKeys::trusted() {
  std::lock_guard lock(mutex_);
  return trusted_;
}

Status FakeSyntheticKeys::send(const char* what, const std::function<void()>& hook) {
  std::function<void()> run;
  {
    std::lock_guard lock(mutex_);
    // An empty error means no failure, so fail_send("") restores success; while it is set, nothing
    // is recorded and no hook runs.
    if (!error_.empty()) return fail(error_);
    sent_.emplace_back(what);
    run = hook;
  }
  if (run) run();
  return {};
}

Selection FakeSyntheticKeys::front_selection() {
  std::lock_guard lock(mutex_);
  return front_;
}

bool FakeSyntheticKeys::front_owns_primary() {
  std::lock_guard lock(mutex_);
  return front_owns_primary_;
}

void FakeSyntheticKeys::set_front_owns_primary(bool owns) {
  std::lock_guard lock(mutex_);
  front_owns_primary_ = owns;
}

Status FakeSyntheticKeys::send_paste(Selection from) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_paste_;
  }
  // Only Selection::primary records "paste primary"; any other selection records "paste".
  return send(from == Selection::primary ? "paste primary" : "paste", hook);
}

Status FakeSyntheticKeys::send_copy() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = on_copy_;
  }
  return send("copy", hook);
}

void FakeSyntheticKeys::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void FakeSyntheticKeys::set_front_selection(Selection which) {
  std::lock_guard lock(mutex_);
  front_ = which;
}

void FakeSyntheticKeys::fail_send(std::string error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

void FakeSyntheticKeys::on_paste(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_paste_ = std::move(hook);
}

void FakeSyntheticKeys::on_copy(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_copy_ = std::move(hook);
}

std::vector<std::string> FakeSyntheticKeys::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace orvale::fakes
