#pragma once
// Finding a user's phrase (a snippet trigger or a dictionary phrase) in dictated text: the phrase
// taken literally, any letter case, on word boundaries or at either end of the text.

#include <memory>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

class PhraseRegex {
 public:
  ~PhraseRegex();
  PhraseRegex(PhraseRegex&&) noexcept;
  PhraseRegex& operator=(PhraseRegex&&) noexcept;

  // True when the phrase occurs in `text`.
  bool found_in(std::string_view text) const;
  // `text` with every occurrence replaced by `replacement`, inserted as it stands ("$1" stays
  // "$1"). `text` comes back unchanged when nothing matches.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Impl;
  explicit PhraseRegex(std::unique_ptr<Impl> impl);
  friend Result<PhraseRegex> phrase_regex(std::string_view phrase);
  std::unique_ptr<Impl> impl_;
};

// Builds the expression for `phrase` trimmed of white space: every character literal, matched
// case-insensitively (Unicode case folding), starting at the start of the text or a word
// boundary and ending at a word boundary or the end of the text (Unicode word characters). Fails
// for a blank phrase, and with the engine's error text when it cannot be built; callers then skip
// the entry.
Result<PhraseRegex> phrase_regex(std::string_view phrase);

// The pattern phrase_regex compiles for `phrase` (already trimmed): ASCII punctuation escaped one
// by one, so no sequence inside a phrase (a backslash-E among them) can end the literal part.
std::string phrase_pattern(std::string_view phrase);

}  // namespace orvale
