#pragma once
// The desktop's clipboard text (on X11 the CLIPBOARD selection, and the PRIMARY selection that
// some terminals paste from). Every call is bounded in time.

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/result.h"

namespace orvale {

// Which of the desktop's selections: the clipboard, or the primary selection (on X11 the text
// last selected, which xterm and rxvt paste with Shift+Insert).
enum class Selection : std::uint8_t { clipboard, primary };

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The selection's text; none when it holds no text (empty, or only other kinds of data).
  // An error when it cannot be read or its owner does not answer in time.
  virtual Result<std::optional<std::string>> read_text(Selection which) = 0;
  // Puts `text` on the selection; the program keeps serving it until another client takes the
  // selection over. An error when ownership cannot be taken.
  virtual Status write_text(const std::string& text, Selection which) = 0;

  // The same for the clipboard.
  Result<std::optional<std::string>> read_text() { return read_text(Selection::clipboard); }
  Status write_text(const std::string& text) { return write_text(text, Selection::clipboard); }
};

}  // namespace orvale
