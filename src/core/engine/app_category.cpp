/*
 * Maps an application name to a usage category by searching the lower-cased name for substrings
 * from five fixed tables. The first table with any match wins, and "other" is the answer when none
 * matches.
 */
#include <array>
#include <vector>
#include <string_view>

#include "core/engine/postprocess.h"
#include "core/util/unicode_text.h"

namespace orvale {

namespace {

struct CategoryTable {
  std::string_view category;
  std::vector<std::string_view> substrings;
};

// Searched in this order; "mail" makes many names e-mail before the later tables are looked at.
const std::array<CategoryTable, 5> kTables = {{
    {"email", {"outlook", "thunderbird", "gmail", "mail", "spark", "proton"}},
    {"ai", {"chatgpt", "claude", "gemini", "perplexity", "copilot", "deepseek", "grok"}},
    {"work", {"slack", "teams", "zoom", "google chat", "mattermost", "linear", "jira", "asana", "clickup"}},
    {"personal",
     {"whatsapp", "telegram", "messenger", "viber", "signal", "discord", "instagram", "imessage", "messages"}},
    {"documents", {"word", "docs", "notion", "obsidian", "onenote", "pages", "evernote", "libreoffice", "writer"}},
}};

}  // namespace

// "Microsoft Word" becomes "microsoft word" and matches no earlier table, then "word" gives
// "documents"; an empty name gives "other".
std::string app_category(std::string_view text) {
  const std::string lowered = lower_case(text);
  for (const auto& table : kTables)
    for (auto substring : table.substrings)
      if (lowered.find(substring) != std::string::npos) return std::string(table.category);
  return "other";
}

}  // namespace orvale
