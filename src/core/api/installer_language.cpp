#include "core/api/installer_language.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <utility>

#include "core/api/utf8_text.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kLanguages{{
    {"1026", "bg"}, {"1031", "de"}, {"1032", "el"}, {"1033", "en"}, {"1034", "es"},
    {"3082", "es"}, {"1036", "fr"}, {"1040", "it"}, {"1049", "ru"}, {"1055", "tr"},
}};

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (!u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string installer_language_code(std::string_view content) {
  if (!is_utf8(content)) return "";
  const std::string_view id = trim_white_space(content);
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
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace orvale
