#pragma once
// The active recording: at most one at a time, held in AppState::recording from a successful
// start until stop_recording takes it out.

#include <atomic>
#include <chrono>
#include <memory>

#include "core/audio/capture.h"
#include "core/engine/recording_mode.h"

namespace orvale {

struct Recording {
  Capture capture;                                // ending it closes the recording's audio channel
  std::chrono::steady_clock::time_point started;  // right after the microphone reported it runs
  std::shared_ptr<std::atomic<bool>> cancelled;   // shared with the recording's task
  RecordingMode mode = RecordingMode::dictation;
};

}  // namespace orvale
