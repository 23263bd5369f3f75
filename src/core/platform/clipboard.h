#pragma once
// The desktop's clipboard text (on X11 the CLIPBOARD selection). Every call is bounded in time.

#include <optional>
#include <string>

#include "core/util/result.h"

namespace orvale {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; none when it holds no text (empty, or only other kinds of data).
  // An error when the clipboard cannot be read or its owner does not answer in time.
  virtual Result<std::optional<std::string>> read_text() = 0;
  // Puts `text` on the clipboard; the program keeps serving it until another client takes the
  // clipboard over. An error when ownership cannot be taken.
  virtual Status write_text(const std::string& text) = 0;
};

}  // namespace orvale
