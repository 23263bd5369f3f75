#pragma once
// The engine's fixed waits, injectable so that tests run them in no time.

#include <chrono>

namespace orvale {

struct EngineTimings {
  // From putting the text on the clipboard to the paste keystroke.
  std::chrono::milliseconds paste_delay{25};
  // From the paste keystroke to putting the saved clipboard text back.
  std::chrono::milliseconds restore_delay{400};
  // From the copy keystroke to reading the selection off the clipboard.
  std::chrono::milliseconds selection_delay{250};
  // How long a recording's ready text waits for the recordings started before it. Longer than a
  // slow final answer usually takes, and short enough that a stuck service (which may take up
  // to a minute to give up) holds the next text only briefly.
  std::chrono::milliseconds order_wait{5'000};
  // Between two chunks of stored audio fed to the speech service.
  std::chrono::milliseconds feed_interval{60};

  // Post-processing: how long a translation and a rewrite by the server may take before the
  // text goes on unchanged.
  std::chrono::milliseconds translate_limit{14'000};
  std::chrono::milliseconds rewrite_limit{2'000};
};

}  // namespace orvale
