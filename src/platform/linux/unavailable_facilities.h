#pragma once
// Stand-ins for facilities this build does not have yet: each reports that it is not available.

#include "core/platform/launch_at_login.h"

namespace orvale {

class UnavailableLaunchAtLogin final : public LaunchAtLogin {
 public:
  Status enable() override { return fail("Launch at login is not available."); }
  Status disable() override { return {}; }
  bool is_enabled() override { return false; }
};

}  // namespace orvale
