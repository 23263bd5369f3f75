/*
 * Finds the installer's chosen language by reading a small file beside the running executable. Its
 * trimmed content is matched exactly against a fixed table of identifiers.
 */
#include "core/api/installer_language.h"

#include <array>
#include <utility>

#include "core/util/file_io.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

// Two identifiers, 1034 and 3082, both give "es".
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLanguages{{
    {"1026", "bg"}, {"1031", "de"}, {"1032", "el"}, {"1033", "en"}, {"1034", "es"},
    {"3082", "es"}, {"1036", "fr"}, {"1040", "it"}, {"1049", "ru"}, {"1055", "tr"},
}};

}  // namespace

std::string installer_language_code(std::string_view content) {
  if (!is_utf8(content)) return "";
  // Trimming lets a trailing newline pass: "1031\n" gives "de", while "01031" matches nothing.
  const std::string id = trim_white_space(content);
  for (const auto& [lcid, code] : kLanguages)
    if (id == lcid) return std::string(code);
  return "";
}

std::string installer_language(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return "";
  auto content = read_file(executable->parent_path() / "installer-language.txt");
  return content ? installer_language_code(*content) : "";
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  // On Linux /proc/self/exe links to the running binary. Any read error gives none, which makes
  // installer_language return "".
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace orvale
