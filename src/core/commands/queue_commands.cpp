/*
 * Lists, deletes and retries recordings in the offline queue folder, and refuses ids that could
 * point outside it.
 */
#include "core/commands/queue_commands.h"

#include "core/engine/offline_queue.h"

namespace orvale {

// For example "a/b", "a\\b" and "x..y" are refused, as is any id holding a NUL byte; the view
// length of 3 keeps the NUL among the characters searched.
bool is_plain_pending_id(std::string_view id) {
  return !id.empty() && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         id.find("..") == std::string_view::npos;
}

CommandAnswer pending_list_command(App& app, const CommandArgs&) {
  std::string out = "[";
  bool first = true;
  for (const Meta& meta : list_pending(app.state.data_dir)) {
    if (!first) out += ',';
    first = false;
    out += meta_to_json(meta);
  }
  out += ']';
  return out;
}

CommandAnswer pending_delete_command(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return id.error();
  if (is_plain_pending_id(*id)) delete_pending(app.state.data_dir, *id);
  return answer_null();
}

CommandAnswer pending_retry_command(App& app, const CommandArgs&) {
  (void)app.runtime.spawn([&app] { recover_pending(app); });
  return answer_null();
}

}  // namespace orvale
