/*
 * Reads and writes the scratchpad file in the data directory whole. Reading answers "" when the
 * file is absent and fails for anything that is not a readable regular file of UTF-8 text. Saving
 * goes through write_file_atomic.
 */
#include "core/commands/scratchpad_commands.h"

#include <filesystem>

#include "core/util/file_io.h"
#include "core/util/unicode_text.h"

namespace orvale {

CommandAnswer scratchpad_command(App& app, const CommandArgs&) {
  const auto path = app.state.data_dir / kScratchpadFileName;
  std::error_code error;
  // The error_code overload does not throw; a failed status other than absence gives a type that
  // is not regular, so it takes the "not a file" branch.
  const auto type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::not_found) return answer_json(Json(""));
  if (type != std::filesystem::file_type::regular) return fail("cannot read " + path.string() + ": not a file");
  auto text = read_file(path);
  if (!text) return text.error();
  if (!is_utf8(*text)) return fail("The scratchpad file is not UTF-8 text.");
  return answer_json(Json(*text));
}

CommandAnswer save_scratchpad_command(App& app, const CommandArgs& args) {
  auto text = args.text("text");
  if (!text) return text.error();
  if (auto written = write_file_atomic(app.state.data_dir / kScratchpadFileName, *text); !written)
    return written.error();
  return answer_null();
}

}  // namespace orvale
