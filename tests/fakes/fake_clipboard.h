#pragma once
// A clipboard in memory that records every write and can be made to fail.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/clipboard.h"

namespace orvale::fakes {

class FakeClipboard final : public Clipboard {
 public:
  Result<std::optional<std::string>> read_text() override;
  Status write_text(const std::string& text) override;

  // Sets the content without recording a write (another application copying).
  void put(std::optional<std::string> text);
  std::optional<std::string> content() const;
  // Every text written through the interface, in order.
  std::vector<std::string> writes() const;
  void fail_read(std::string error);
  void fail_write(std::string error);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> content_;
  std::vector<std::string> writes_;
  std::string read_error_;
  std::string write_error_;
};

}  // namespace orvale::fakes
