#pragma once
// A URL opener that records the addresses it was asked to open instead of starting a browser.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/url_opener.h"

namespace orvale::fakes {

class RecordingUrlOpener final : public UrlOpener {
 public:
  // Records the address; fails with the set error text, if any.
  Status open_url(const std::string& url) override;

  std::vector<std::string> opened() const;
  // Later calls fail with `text` (none: they succeed again).
  void fail_with(std::optional<std::string> text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace orvale::fakes
