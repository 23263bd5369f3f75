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

}  // namespace orvale::testing
