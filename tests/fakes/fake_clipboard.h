#pragma once
// A clipboard in memory that records every write and can be made to fail. The primary selection
// is a second slot beside it; the accessors without a selection name the clipboard.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/clipboard.h"

namespace orvale::fakes {

class FakeClipboard final : public Clipboard {
 public:
  using Clipboard::read_text;
  using Clipboard::write_text;
  Result<std::optional<std::string>> read_text(Selection which) override;
  Status write_text(const std::string& text, Selection which) override;

  // Sets the content without recording a write (another application copying or selecting).
  void put(std::optional<std::string> text, Selection which = Selection::clipboard);
  std::optional<std::string> content(Selection which = Selection::clipboard) const;
  // Every text written through the interface to that selection, in order.
  std::vector<std::string> writes(Selection which = Selection::clipboard) const;
  // Every read and write through the interface, in order: "read clipboard", "write primary: text".
  std::vector<std::string> operations() const;
  void fail_read(std::string error);
  void fail_write(std::string error);
  // Only the `nth` write from now on fails (1 is the next one).
  void fail_nth_write(std::size_t nth, std::string error);

 private:
  mutable std::mutex mutex_;
  struct Slot {
    std::optional<std::string> content;
    std::vector<std::string> writes;
  };
  Slot& slot(Selection which) { return which == Selection::primary ? primary_ : clipboard_; }
  const Slot& slot(Selection which) const { return which == Selection::primary ? primary_ : clipboard_; }
  Slot clipboard_;
  Slot primary_;
  std::vector<std::string> operations_;
  std::string read_error_;
  std::string write_error_;
  std::size_t writes_until_failure_ = 0;
  std::string nth_write_error_;
};

}  // namespace orvale::fakes
