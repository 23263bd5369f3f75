#pragma once
// Clipboard on X11: the CLIPBOARD and PRIMARY selections, served from a hidden window on a
// connection and thread of their own. Text written here is served (TARGETS, UTF8_STRING, STRING,
// TEXT) until another client takes the selection over.

#include <chrono>
#include <memory>
#include <string>

#include "core/platform/clipboard.h"

namespace orvale {

class X11Clipboard final : public Clipboard {
 public:
  // Connects to `display_name` ("" = $DISPLAY); without a display every call fails. `timeout`
  // bounds every wait for another client (its answer to a read, each part of a long text).
  explicit X11Clipboard(const std::string& display_name = "",
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  using Clipboard::read_text;
  using Clipboard::write_text;
  Result<std::optional<std::string>> read_text(Selection which) override;
  Status write_text(const std::string& text, Selection which) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvale
