/*
 * Turns text into 16 kHz mono 16-bit samples by running flite to write a WAV file and walking its
 * RIFF chunks. When the fmt chunk already has that format, the data chunk is decoded directly;
 * otherwise sox converts the WAV to raw samples. Both tools run without a shell, and any failure
 * throws. The word helpers score a recogniser's transcript by counting how many expected words it
 * contains.
 */
#include "support/flite_speech.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "core/util/file_io.h"

// The spawned tools get this process's own environment, so they run with the same PATH and
// settings as the test.
extern char** environ;

namespace orvale::testing {

namespace {

// Runs a program with its arguments, no shell in between. Throws unless it exits with 0.
void run_tool(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `command`, which outlive the spawn; the cast only fits
  // posix_spawnp's char* signature.
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + command[0]);
  int status = 0;
  // A death by signal counts as failure just like a non-zero exit status.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(command[0] + " failed");
}

// Reads `size` bytes from `at` as a little-endian unsigned number, so bytes 0x80 0x3e give 0x3e80
// = 16000. Callers must keep `at + size` within `bytes`.
std::uint32_t le(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// An odd trailing byte is dropped. Each byte pair is read unsigned and then narrowed to int16, so
// 0xFFFF becomes -1.
std::vector<std::int16_t> samples_of(const std::string& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(le(bytes, 2 * i, 2));
  return samples;
}

}  // namespace

std::vector<std::int16_t> speak_with_flite(const std::string& text, const std::filesystem::path& work_dir) {
  const auto wav = (work_dir / "speech.wav").string();
  run_tool({"flite", "-voice", "slt", "-t", text, "-o", wav});
  auto file = read_file(wav);
  if (!file) throw std::runtime_error("flite wrote nothing");
  const std::string& bytes = *file;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error("flite's output is not a WAV file");

  std::uint32_t rate = 0, channels = 0, bits = 0;
  // After the 12-byte RIFF/WAVE header, each chunk is a 4-byte id, a 4-byte little-endian size and
  // a body. The loop stops when fewer than 8 header bytes remain.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    // In a fmt body the channel count sits at offset 2, the sample rate at 4 and the bits per
    // sample at 14, which is why 16 bytes must be present.
    if (id == "fmt " && body + 16 <= bytes.size()) {
      channels = le(bytes, body + 2, 2);
      rate = le(bytes, body + 4, 4);
      bits = le(bytes, body + 14, 2);
    } else if (id == "data" && rate == 16000 && channels == 1 && bits == 16) {
      // The data chunk is used only if a matching fmt came before it. A size running past the end
      // of the file is clamped to the bytes actually there.
      return samples_of(bytes.substr(body, std::min<std::size_t>(size, bytes.size() - body)));
    }
    // Chunk bodies are padded to an even length, so a 7-byte body puts the next chunk at body + 8.
    at = body + size + (size % 2);
  }
  // Reached when no usable data chunk was found: the format differs, or the data chunk came before
  // fmt.
  const auto raw = (work_dir / "speech.raw").string();
  run_tool({"sox", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw});
  auto resampled = read_file(raw);
  if (!resampled) throw std::runtime_error("sox wrote nothing");
  return samples_of(*resampled);
}

// Everything but ASCII letters becomes a space, so "Don't STOP!" yields "don", "t", "stop".
std::vector<std::string> words_of(const std::string& text) {
  std::string lower;
  for (unsigned char c : text) lower += std::isalpha(c) ? static_cast<char>(std::tolower(c)) : ' ';
  std::istringstream in(lower);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Every occurrence in `expected` is counted separately, so "go go" scores 2 against a transcript
// that holds "go" once.
std::size_t words_found(const std::string& expected, const std::string& heard) {
  const auto got = words_of(heard);
  std::size_t found = 0;
  for (const auto& word : words_of(expected))
    if (std::find(got.begin(), got.end(), word) != got.end()) ++found;
  return found;
}

}  // namespace orvale::testing
