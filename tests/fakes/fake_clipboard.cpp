#include "fakes/fake_clipboard.h"

namespace orvale::fakes {

Result<std::optional<std::string>> FakeClipboard::read_text() {
  std::lock_guard lock(mutex_);
  if (!read_error_.empty()) return fail(read_error_);
  return content_;
}

Status FakeClipboard::write_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!write_error_.empty()) return fail(write_error_);
  writes_.push_back(text);
  content_ = text;
  return {};
}

void FakeClipboard::put(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  content_ = std::move(text);
}

std::optional<std::string> FakeClipboard::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

std::vector<std::string> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeClipboard::fail_read(std::string error) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(error);
}

void FakeClipboard::fail_write(std::string error) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(error);
}

}  // namespace orvale::fakes
