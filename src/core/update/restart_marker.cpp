/*
 * Writes the "<pid> <version>" marker and reads it back. A version is returned only when the id
 * before the first space parses completely, equals the given process id, and is followed by a
 * version that is not empty.
 */
#include "core/update/restart_marker.h"

#include <charconv>

namespace orvale {

std::string restart_marker(long process_id, std::string_view version) {
  return std::to_string(process_id) + " " + std::string(version);
}

std::optional<std::string> restarted_for(const EnvLookup& env, long process_id) {
  const auto marker = env(kRestartMarkerVariable);
  if (!marker) return std::nullopt;
  const std::string_view text = *marker;
  const auto space = text.find(' ');
  // "123" with no space and "123 " with nothing after the space both give no version.
  if (space == std::string_view::npos || space + 1 == text.size()) return std::nullopt;
  long id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + space, id);
  // "12a 1.0" fails because parsing stops before the space.
  if (error != std::errc() || end != text.data() + space || id != process_id) return std::nullopt;
  return std::string(text.substr(space + 1));
}

}  // namespace orvale
