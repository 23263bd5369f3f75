#pragma once
// Opens web addresses with the desktop's default handler through GIO (never through a shell).

#include <string>
#include <vector>

#include "core/platform/url_opener.h"

namespace orvale {

class GioUrlOpener final : public UrlOpener {
 public:
  // `private_variables`: environment variables this program set for itself, which the opened
  // handler does not inherit.
  explicit GioUrlOpener(std::vector<std::string> private_variables = {})
      : private_variables_(std::move(private_variables)) {}

  // Fails with "No web browser could be opened for <url>: " and GIO's reason (no handler for the
  // scheme, the handler could not start).
  Status open_url(const std::string& url) override;

 private:
  std::vector<std::string> private_variables_;
};

}  // namespace orvale
