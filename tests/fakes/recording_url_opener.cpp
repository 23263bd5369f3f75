#include "fakes/recording_url_opener.h"

namespace orvale::fakes {

// The address is recorded before the failure check, so opened() also lists attempts that failed.
Status RecordingUrlOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  if (failure_) return fail(*failure_);
  return {};
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void RecordingUrlOpener::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

}  // namespace orvale::fakes
