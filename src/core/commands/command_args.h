#pragma once
// Reading a command's arguments by their kinds. Every reader is strict: a value of another JSON
// type is refused, never converted ("5", 5.0 and 1e2 are not integers).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.h"
#include "core/store/entries.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace orvale {

// The arguments object of one call. Keys are matched exactly; members of other keys are ignored.
// Each reader fails with one sentence naming the command and the key, for example
// "invalid args `id` for command `history_audio`: expected an integer, found a string".
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // A string; missing or null is an error.
  Result<std::string> text(std::string_view key) const;
  // A string, or none when missing or null.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // A JSON integer within the signed 64-bit range.
  Result<std::int64_t> integer(std::string_view key) const;
  // true or false.
  Result<bool> flag(std::string_view key) const;
  // true or false, or none when missing or null.
  Result<std::optional<bool>> optional_flag(std::string_view key) const;
  // The settings record, read by deserialize_settings.
  Result<Settings> settings(std::string_view key) const;
  // An entry, read by read_entry.
  Result<Entry> entry(std::string_view key) const;

 private:
  // The member's value; nullptr when it is missing or null.
  const Json* member(std::string_view key) const;
  Error invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Json& args_;
};

// The entry reader: an object with `phrase` (a string, required), `id` (an integer, missing
// means 0) and `replacement` (a string, missing means ""), other keys ignored; or an array of
// two or three values: id, phrase and replacement. Fails with a text saying what is wrong.
Result<Entry> read_entry(const Json& value);

// The JSON type of `value` as the error texts name it ("a string", "an integer"...).
std::string json_kind(const Json& value);

}  // namespace orvale
