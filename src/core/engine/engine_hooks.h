#pragma once
// Seams where tests stand in for what cannot be arranged on a working machine: a crash at a
// given point of storing a recording, and a queue file on a full or read-only disk. Empty in the
// program.

#include <functional>
#include <string_view>

#include "core/engine/pending_writer.h"

namespace orvale {

struct EngineHooks {
  // Called at named points; a test stops the work there, as the end of the program would.
  // "row-stored": a recording's history row is in, its queue files are not yet gone.
  std::function<void(std::string_view point)> on_checkpoint;
  // Creates a recording's queue file in place of BufferedFile::create_new.
  QueueFileCreator create_queue_file;

  void checkpoint(std::string_view point) const {
    if (on_checkpoint) on_checkpoint(point);
  }
};

}  // namespace orvale
