/*
 * Parsing lowercases each part and maps aliases. It then sorts the modifiers, keeps the last part
 * as the key, and hashes that text into the id. register_shortcut records the call, then rejects
 * unparsable and refused texts before storing the text and id. fire parses the text and calls the
 * handler on the caller's thread, outside the lock.
 */
#include "fakes/fake_global_shortcuts.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace orvale::fakes {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Runs after lowering: "CmdOrCtrl", "Ctrl" and "CommandOrControl" all become "control", and
// "Option" becomes "alt".
std::string canonical_part(std::string part) {
  if (part == "commandorcontrol" || part == "cmdorctrl" || part == "ctrl") return "control";
  if (part == "option") return "alt";
  return part;
}

}  // namespace

Result<HotKeyId> FakeGlobalShortcuts::parse(std::string_view accelerator) {
  if (accelerator.empty()) return fail("empty shortcut");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto plus = accelerator.find('+', start);
    auto part = accelerator.substr(start, plus == std::string_view::npos ? accelerator.npos : plus - start);
    // Catches "Ctrl++A" and a trailing "Ctrl+", whose last part is empty.
    if (part.empty()) return fail("empty key name");
    parts.push_back(canonical_part(lower(part)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string key = parts.back();
  parts.pop_back();
  // Only the modifiers are sorted. "Shift+Ctrl+K" and "ctrl+SHIFT+k" both give "control+shift+k",
  // but "K+Ctrl" gives "k+control", a different id.
  std::sort(parts.begin(), parts.end());
  std::string form;
  for (auto& p : parts) form += p + "+";
  form += key;
  return static_cast<HotKeyId>(std::hash<std::string>{}(form));
}

Status FakeGlobalShortcuts::register_shortcut(std::string_view accelerator) {
  // Parsed outside the lock; the call is recorded even when parsing fails or the text is refused.
  auto id = parse(accelerator);
  std::lock_guard lock(mutex_);
  calls_.push_back("register " + std::string(accelerator));
  if (!id) return fail(id.message());
  // Matches the exact text: refusing "ctrl+a" does not refuse "Ctrl+A". Registering a text twice
  // stores it twice.
  for (auto& [text, reason] : refused_)
    if (text == accelerator) return fail(reason);
  registered_.emplace_back(std::string(accelerator), *id);
  return {};
}

Status FakeGlobalShortcuts::unregister(HotKeyId id) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister " + std::to_string(id));
  // Removes every entry with that id, including different texts of the same form. Succeeds even
  // for an unknown id.
  std::erase_if(registered_, [id](const auto& entry) { return entry.second == id; });
  return {};
}

Status FakeGlobalShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister_all");
  // A failed call keeps every registration.
  if (!unregister_all_error_.empty()) return fail(unregister_all_error_);
  registered_.clear();
  return {};
}

void FakeGlobalShortcuts::set_handler(ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeGlobalShortcuts::refuse(std::string accelerator, std::string reason) {
  std::lock_guard lock(mutex_);
  refused_.emplace_back(std::move(accelerator), std::move(reason));
}

void FakeGlobalShortcuts::fail_unregister_all(std::string error) {
  std::lock_guard lock(mutex_);
  unregister_all_error_ = std::move(error);
}

std::vector<std::string> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& entry : registered_) out.push_back(entry.first);
  return out;
}

std::vector<std::string> FakeGlobalShortcuts::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeGlobalShortcuts::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeGlobalShortcuts::fire(std::string_view accelerator, ShortcutState state) {
  auto id = parse(accelerator);
  ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  // An unparsable text or a missing handler does nothing. The handler runs outside the lock, so it
  // may register or unregister.
  if (id && handler) handler(ShortcutEvent{*id, state});
}

}  // namespace orvale::fakes
