#pragma once
// Keystrokes that go nowhere: records "paste", "paste primary" and "copy", and runs a hook for
// each so a test can play the front application (read the clipboard at paste time, put a
// selection on it at copy). The front application pastes the clipboard unless told otherwise.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/synthetic_keys.h"

namespace orvale::fakes {

class FakeSyntheticKeys final : public SyntheticKeys {
 public:
  bool trusted() override;
  Selection front_selection() override;
  bool front_owns_primary() override;
  Status send_paste(Selection from) override;
  Status send_copy() override;

  void set_trusted(bool trusted);
  void set_front_selection(Selection which);
  // Whether the front window owns the primary selection (at first it does).
  void set_front_owns_primary(bool owns);
  void fail_send(std::string error);
  void on_paste(std::function<void()> hook);
  void on_copy(std::function<void()> hook);
  // "paste", "paste primary" and "copy", in order.
  std::vector<std::string> sent() const;

 private:
  Status send(const char* what, const std::function<void()>& hook);
  mutable std::mutex mutex_;
  bool trusted_ = true;
  Selection front_ = Selection::clipboard;
  bool front_owns_primary_ = true;
  std::string error_;
  std::function<void()> on_paste_;
  std::function<void()> on_copy_;
  std::vector<std::string> sent_;
};

}  // namespace orvale::fakes
