#pragma once
// Waiting on a condition that the default GLib main context brings about, in tests that own no
// main loop of their own.

#include <glib.h>

#include <chrono>
#include <functional>

#include "shell_harness.h"

namespace orvale::testing {

// Runs the default main context until `done` holds or `timeout` passes; `done`'s last value.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return eventually(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      timeout);
}

}  // namespace orvale::testing
