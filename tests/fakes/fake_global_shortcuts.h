#pragma once
// A shortcut facility in memory: records every call, can refuse chosen texts, and fires events
// at its handler on the caller's thread. Ids come from a simple canonical form (modifiers in any
// order and letter case give the same id).

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/platform/global_shortcuts.h"

namespace orvale::fakes {

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  Result<HotKeyId> parse(std::string_view accelerator) override;
  Status register_shortcut(std::string_view accelerator) override;
  Status unregister(HotKeyId id) override;
  Status unregister_all() override;
  void set_handler(ShortcutHandler handler) override;

  // Registering `accelerator` (exact text) fails with `reason`.
  void refuse(std::string accelerator, std::string reason = "the key combination is taken");
  void fail_unregister_all(std::string error);
  // Texts currently registered, in registration order.
  std::vector<std::string> registered() const;
  // "register <text>", "unregister <id>", "unregister_all", in order.
  std::vector<std::string> calls() const;
  void clear_calls();
  // Delivers an event of `accelerator` (which must parse) to the handler.
  void fire(std::string_view accelerator, ShortcutState state);

 private:
  mutable std::mutex mutex_;
  ShortcutHandler handler_;
  std::vector<std::pair<std::string, HotKeyId>> registered_;
  std::vector<std::pair<std::string, std::string>> refused_;
  std::string unregister_all_error_;
  std::vector<std::string> calls_;
};

}  // namespace orvale::fakes
