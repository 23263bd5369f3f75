#pragma once
// Running parts of the engine again on a stored history row: transcribing its kept recording
// again, and asking the server for a summary of its text. Both run as tasks.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/audio/audio_chunk.h"
#include "core/commands/command_answer.h"
#include "core/engine/wav_header.h"

namespace orvale {

// The pause between two replayed chunks.
inline constexpr std::chrono::milliseconds kStoredChunkInterval{60};

// The samples of a kept WAV file (the bytes after its 44-byte header, 16-bit little-endian, a
// final odd byte dropped) in chunks of 3200 samples. Empty for a file of 45 bytes or less.
std::vector<AudioChunk> wav_chunks(std::string_view file);

// {id}: transcribes the row's kept recording again and stores the new text (the row is no longer
// failed); emits `history-changed` and answers the text. Errors, in the order of the checks:
// "Not signed in.", "Not found.", "The recording is no longer on this computer.", "offline",
// "Cancelled.", the server's message, "No speech was found in the recording.", the store's text.
CommandAnswer retry_history_command(App& app, const CommandArgs& args);

// {id}: asks the server for a summary of the row's text and stores it. Errors: "Not signed in.",
// "Not found.", the server's message, kNoSummary when the server sent no text (the stored summary
// stays), the store's text.
CommandAnswer summarize_command(App& app, const CommandArgs& args);

inline constexpr const char* kNoSummary = "The server sent no summary.";

}  // namespace orvale
