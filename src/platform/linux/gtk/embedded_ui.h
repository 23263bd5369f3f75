#pragma once
// The front-end files and the window icon, compiled into the program at build time (the
// generated source comes from tools/embed_ui).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace orvale {

struct EmbeddedFile {
  const char* path;                // "/index.html"
  const char* mime_type;           // "text/html"
  const unsigned char* brotli;     // the file, Brotli-compressed
  std::size_t brotli_size;
};

// The ten ui/ files.
std::span<const EmbeddedFile> embedded_ui_files();
// Base64 SHA-256 of pill.html's inline script.
std::string_view pill_script_hash();
// The 32 x 32 default window icon as RGBA, 8 bits a channel, rows top to bottom.
std::span<const unsigned char, 4096> default_window_icon();

// The file at `path` ("/index.html"); none when there is no such file.
const EmbeddedFile* find_embedded_file(std::string_view path);
// The file decompressed; an error when its data is damaged.
Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace orvale
