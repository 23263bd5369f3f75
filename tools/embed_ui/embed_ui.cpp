// Build-time tool: embeds the front-end files Brotli-compressed into a C++ source, together with
// the SHA-256 hash of pill.html's inline script (for the page policy) and the default window icon
// (32 x 32 RGBA), which it also writes as a PNG for the desktop's icon theme.
//
//   embed_ui OUT.cpp OUT.png UI_DIR FILE...

#include <brotli/encode.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "embed_ui: cannot read " << path << "\n";
    std::exit(1);
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 1024);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data())) {
    std::cerr << "embed_ui: compression failed\n";
    std::exit(1);
  }
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string base64(const unsigned char* data, std::size_t size) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t n = data[i] << 16;
    if (i + 1 < size) n |= data[i + 1] << 8;
    if (i + 2 < size) n |= data[i + 2];
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < size ? table[(n >> 6) & 63] : '=';
    out += i + 2 < size ? table[n & 63] : '=';
  }
  return out;
}

// The base64 SHA-256 of the text between the page's first <script> and </script>.
std::string inline_script_hash(const std::string& html) {
  const auto open = html.find("<script>");
  const auto close = html.find("</script>", open);
  if (open == std::string::npos || close == std::string::npos) {
    std::cerr << "embed_ui: pill.html has no inline script\n";
    std::exit(1);
  }
  const std::string script = html.substr(open + 8, close - open - 8);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  return base64(digest, sizeof digest);
}

const char* mime_type(const std::string& name) {
  if (name.ends_with(".html")) return "text/html";
  if (name.ends_with(".js")) return "text/javascript";
  if (name.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

// The application's mark: a tilted purple tile with a white ring, 4x supersampled.
std::vector<std::uint8_t> draw_icon() {
  constexpr int size = 32, samples = 4;
  std::vector<std::uint8_t> rgba(size * size * 4);
  const double angle = -5.0 * M_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int tile = 0, ring = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) {
          const double px = x + (sx + 0.5) / samples - 16, py = y + (sy + 0.5) / samples - 16;
          const double rx = c * px + s * py, ry = -s * px + c * py;
          // Rounded square of side 28, corner radius 8.
          const double qx = std::max(std::abs(rx) - 6.0, 0.0), qy = std::max(std::abs(ry) - 6.0, 0.0);
          if (std::hypot(qx, qy) <= 8.0) ++tile;
          const double r = std::hypot(px / 0.9, py);
          if (r >= 5.5 && r <= 9.0) ++ring;
        }
      const double a = tile / double(samples * samples), w = ring / double(samples * samples);
      std::uint8_t* p = &rgba[(y * size + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(0x78 * (1 - w) + 255 * w));
      p[1] = static_cast<std::uint8_t>(std::lround(0x60 * (1 - w) + 255 * w));
      p[2] = static_cast<std::uint8_t>(std::lround(0xe8 * (1 - w) + 255 * w));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * a));
    }
  return rgba;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

std::string png(const std::vector<std::uint8_t>& rgba, int size) {
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&rgba[y * size * 4]), size * 4);
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  packed.resize(packed_size);
  std::string header;
  put_u32(header, size);
  put_u32(header, size);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: embed_ui OUT.cpp OUT.png UI_DIR FILE...\n";
    return 2;
  }
  const std::string out_cpp = argv[1], out_png = argv[2], ui_dir = argv[3];
  std::ostringstream src;
  src << "// Generated by embed_ui from the ui/ folder; do not edit.\n"
         "#include \"platform/linux/gtk/embedded_ui.h\"\n\nnamespace orvale {\nnamespace {\n";
  std::string hash;
  std::vector<std::string> names;
  for (int i = 4; i < argc; ++i) {
    const std::string name = argv[i];
    const std::string data = read_file(ui_dir + "/" + name);
    if (name == "pill.html") hash = inline_script_hash(data);
    write_bytes(src, "file" + std::to_string(i - 4), compress(data));
    names.push_back(name);
  }
  if (hash.empty()) {
    std::cerr << "embed_ui: pill.html is not among the files\n";
    return 1;
  }
  const auto icon = draw_icon();
  write_bytes(src, "icon", std::string(icon.begin(), icon.end()));
  src << "const EmbeddedFile files[] = {\n";
  for (std::size_t i = 0; i < names.size(); ++i)
    src << "  {\"/" << names[i] << "\", \"" << mime_type(names[i]) << "\", file" << i << ", sizeof file" << i
        << "},\n";
  src << "};\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embedded_ui_files() { return files; }\n"
      << "std::string_view pill_script_hash() { return \"" << hash << "\"; }\n"
      << "std::span<const unsigned char, 4096> default_window_icon() { return std::span<const unsigned char, 4096>(icon, 4096); }\n"
      << "}  // namespace orvale\n";

  std::ofstream(out_cpp, std::ios::binary) << src.str();
  std::ofstream(out_png, std::ios::binary) << png(icon, 32);
  return 0;
}
