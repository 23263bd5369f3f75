#pragma once
// The interface language an installer chose: installer-language.txt beside the executable holds
// a Windows language identifier (LCID) that maps to a two-letter code.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvale {

// The code for the file's content: white space trimmed at both ends, then exactly one of the
// known four-digit identifiers ("1031" gives "de"); "" for anything else or text that is not UTF-8.
std::string installer_language_code(std::string_view content);

// The code read from installer-language.txt in the folder of `executable`; "" when there is no
// executable path or the file is missing or unreadable.
std::string installer_language(const std::optional<std::filesystem::path>& executable);

// The path of the running executable, or none.
std::optional<std::filesystem::path> executable_path();

}  // namespace orvale
