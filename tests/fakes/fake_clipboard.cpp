#include "fakes/fake_clipboard.h"

namespace orvale::fakes {

Result<std::optional<std::string>> FakeClipboard::read_text(Selection which) {
  std::lock_guard lock(mutex_);
  if (!read_error_.empty()) return fail(read_error_);
  return slot(which).content;
}

Status FakeClipboard::write_text(const std::string& text, Selection which) {
  std::lock_guard lock(mutex_);
  if (!write_error_.empty()) return fail(write_error_);
  slot(which).writes.push_back(text);
  slot(which).content = text;
  return {};
}

void FakeClipboard::put(std::optional<std::string> text, Selection which) {
  std::lock_guard lock(mutex_);
  slot(which).content = std::move(text);
}

std::optional<std::string> FakeClipboard::content(Selection which) const {
  std::lock_guard lock(mutex_);
  return slot(which).content;
}

std::vector<std::string> FakeClipboard::writes(Selection which) const {
  std::lock_guard lock(mutex_);
  return slot(which).writes;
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
