#pragma once
// Desktop notifications with a title and a body.

#include <string>

#include "core/util/result.h"

namespace orvale {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification. The notification service's error text when it cannot.
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace orvale
