#pragma once
// One connection to the speech service as the stream and its sender see it. One reader and one
// writer may use it at the same time; the implementation serialises them.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

struct SttFrame {
  enum class Kind { text, binary, close };
  Kind kind = Kind::text;
  std::string payload;          // the message; the close reason for a close frame
  std::uint16_t close_code = 0;  // a close frame's status code; 0 when it carried none
};

// The close code of a normal closure.
inline constexpr std::uint16_t kSttNormalClosure = 1000;

class SttSocket {
 public:
  virtual ~SttSocket() = default;

  // Sends one text frame. Fails when the connection is gone.
  virtual Status send_text(std::string_view text) = 0;
  // Sends one binary frame, never split into fragments. Fails when the connection is gone.
  virtual Status send_binary(std::span<const std::uint8_t> bytes) = 0;
  // Waits for the next message or the peer's close frame. Any other end of the connection (a
  // reset, the end of the stream without a close frame, a time limit, a dead peer) is a failure.
  virtual Result<SttFrame> read() = 0;
  // Bounds the rest of the conversation: once `limit` has passed the connection is cut and a
  // waiting read fails. A later call replaces the bound.
  virtual void limit_remaining(std::chrono::milliseconds limit) = 0;
};

}  // namespace orvale
