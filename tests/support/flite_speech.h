#pragma once
// Spoken English for tests: flite's slt voice (which pocketsphinx recognises), as the 16 kHz mono
// samples that the capture delivers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvale::testing {

// Speaks `text` into `work_dir` and returns its samples, resampled with sox when flite's output
// is not 16 kHz mono. Throws std::runtime_error when a tool fails.
std::vector<std::int16_t> speak_with_flite(const std::string& text, const std::filesystem::path& work_dir);

// The words of `text`, lower-case, split at everything that is not an ASCII letter: what a
// recogniser's guess is compared by.
std::vector<std::string> words_of(const std::string& text);
// How many words of `expected` occur anywhere in `heard`.
std::size_t words_found(const std::string& expected, const std::string& heard);

}  // namespace orvale::testing
