/*
 * Looks up the compiled-in front-end files by path and inflates their Brotli data into strings.
 */
#include "platform/linux/gtk/embedded_ui.h"

#include <brotli/decode.h>

#include <memory>

namespace orvale {

// This is a linear scan with exact comparison, so the path must carry its leading slash, as in
// "/index.html".
const EmbeddedFile* find_embedded_file(std::string_view path) {
  for (const auto& file : embedded_ui_files())
    if (path == file.path) return &file;
  return nullptr;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return fail("Out of memory.");
  std::string out;
  const std::uint8_t* next_in = file.brotli;
  std::size_t available_in = file.brotli_size;
  // Decodes in 16 KB chunks and appends each chunk before checking the result, so the final chunk
  // is kept. If the output buffer is full, the loop goes on. Any other result besides success
  // means the data is damaged or truncated, since the whole stored buffer was given as input.
  for (;;) {
    std::uint8_t buffer[16384];
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return fail(std::string("Damaged embedded file ") + file.path + ".");
  }
}

}  // namespace orvale
