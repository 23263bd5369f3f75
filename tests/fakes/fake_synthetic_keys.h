#pragma once
// Keystrokes that go nowhere: records "paste" and "copy", and runs a hook for each so a test can
// play the front application (read the clipboard at paste time, put a selection on it at copy).

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/synthetic_keys.h"

namespace orvale::fakes {

class FakeSyntheticKeys final : public SyntheticKeys {
 public:
  bool trusted() override;
  Status send_paste() override;
  Status send_copy() override;

  void set_trusted(bool trusted);
  void fail_send(std::string error);
  void on_paste(std::function<void()> hook);
  void on_copy(std::function<void()> hook);
  // "paste" and "copy", in order.
  std::vector<std::string> sent() const;

 private:
  Status send(const char* what, const std::function<void()>& hook);
  mutable std::mutex mutex_;
  bool trusted_ = true;
  std::string error_;
  std::function<void()> on_paste_;
  std::function<void()> on_copy_;
  std::vector<std::string> sent_;
};

}  // namespace orvale::fakes
