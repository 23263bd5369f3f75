#pragma once
// Starting the program when the user logs in (with the argument "--hidden").

#include "core/util/result.h"

namespace orvale {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Installs the login entry (replacing an older one). The file system's error text on failure.
  virtual Status enable() = 0;
  // Removes the login entry; a missing one is not an error.
  virtual Status disable() = 0;
  // Whether the login entry is installed.
  virtual bool is_enabled() = 0;
};

}  // namespace orvale
