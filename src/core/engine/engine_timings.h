#pragma once
// The engine's fixed waits, injectable so that tests run them in no time.

#include <chrono>

namespace orvale {

struct EngineTimings {
  // From putting the text on the clipboard to the paste keystroke.
  std::chrono::milliseconds paste_delay{25};
  // From the paste keystroke to putting the saved clipboard text back.
  std::chrono::milliseconds restore_delay{400};
  // Between two chunks of stored audio fed to the speech service.
  std::chrono::milliseconds feed_interval{60};

  // Post-processing: how long a translation and a rewrite by the server may take before the
  // text goes on unchanged.
  std::chrono::milliseconds translate_limit{14'000};
  std::chrono::milliseconds rewrite_limit{2'000};
};

}  // namespace orvale
