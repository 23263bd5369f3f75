#pragma once
// Opens web addresses with the desktop's default handler through GIO (never through a shell).

#include "core/platform/url_opener.h"

namespace orvale {

class GioUrlOpener final : public UrlOpener {
 public:
  // Fails with GIO's error text (no handler for the scheme, the handler could not start).
  Status open_url(const std::string& url) override;
};

}  // namespace orvale
