/*
 * Keeps the clipboard and the primary selection in memory under one mutex. Each read and write
 * through the interface is logged before any scripted failure is checked, so failed calls still
 * show in operations(). A failed write changes neither content nor writes. put and the accessors
 * bypass the log.
 */
#include "fakes/fake_clipboard.h"

namespace orvale::fakes {

namespace {
const char* name_of(Selection which) { return which == Selection::primary ? "primary" : "clipboard"; }
}  // namespace

Result<std::optional<std::string>> FakeClipboard::read_text(Selection which) {
  std::lock_guard lock(mutex_);
  operations_.push_back(std::string("read ") + name_of(which));
  // An empty error string means reads succeed.
  if (!read_error_.empty()) return fail(read_error_);
  return slot(which).content;
}

Status FakeClipboard::write_text(const std::string& text, Selection which) {
  std::lock_guard lock(mutex_);
  operations_.push_back(std::string("write ") + name_of(which) + ": " + text);
  if (!write_error_.empty()) return fail(write_error_);
  // A countdown: after fail_nth_write(2, e), the first write succeeds and the second fails. Later
  // writes succeed because the counter stays at 0. Writes rejected by write_error_ return first
  // and do not count down.
  if (writes_until_failure_ > 0 && --writes_until_failure_ == 0) return fail(nth_write_error_);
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

std::vector<std::string> FakeClipboard::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

void FakeClipboard::fail_nth_write(std::size_t nth, std::string error) {
  std::lock_guard lock(mutex_);
  writes_until_failure_ = nth;
  nth_write_error_ = std::move(error);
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
