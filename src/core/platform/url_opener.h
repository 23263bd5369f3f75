#pragma once
// Opening a web address in the user's default browser.

#include <string>

#include "core/util/result.h"

namespace orvale {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands `url` to the default handler of its scheme, without a shell. Fails with the opener's
  // error text.
  virtual Status open_url(const std::string& url) = 0;
};

}  // namespace orvale
