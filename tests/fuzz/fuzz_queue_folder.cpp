// Builds a queue folder from the input (files of any name and size, links out of the folder and
// inside it, folders, pipes, queue records and start records) and runs the two readers of the
// folder over it: the listing of queued recordings and the start-up adoption of orphans. Nothing
// may crash or hang, nothing outside the folder may be read, written or created, every listed
// record must be a regular file named after its id, and after the adoption every regular .pcm
// of a plain id must be queued (or gone, for a transform).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/engine/offline_queue.h"
#include "core/engine/queue_meta.h"
#include "fuzz_fault.h"

namespace {

namespace fs = std::filesystem;

using orvale::fuzzing::fault;

constexpr std::string_view kSecret = "root:x:0:0:root:/root:/bin/sh\n";

// Reads the input from the front; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A file name: a stem from a short list or from the input, and one of the queue's extensions.
std::string name_from(Input& in) {
  static const char* const kStems[] = {"1", "1700000000000", "2", "9223372036854775807", "-5", "a b", "..x", ""};
  static const char* const kExtensions[] = {".pcm", ".json", ".info", ".json.broken", ".JSON", "", ".pcm.json"};
  const std::uint8_t pick = in.byte();
  std::string stem;
  if (pick % 10 < 8) {
    stem = kStems[pick % 8];
  } else {
    for (char c : in.bytes(in.byte() % 12))
      if (c != '/' && c != '\0') stem += c;
  }
  std::string name = stem + kExtensions[in.byte() % 7];
  if (name.empty() || name == "." || name == "..") name = "z";
  return name;
}

std::string content_from(Input& in, std::string_view name) {
  switch (in.byte() % 4) {
    case 0: return in.bytes(in.byte());
    case 1: {  // a record that reads, of the file's own id or another
      const std::string stem = fs::path(name).stem().string();
      static const char* const kKinds[] = {"dictation", "meeting", "transform", ""};
      orvale::Meta meta{in.byte() % 2 ? stem : "1", kKinds[in.byte() % 4],
                        static_cast<std::int64_t>(in.byte()) - 5, in.bytes(in.byte() % 8), "other",
                        static_cast<double>(in.byte())};
      return orvale::meta_to_json(meta);
    }
    case 2: return std::string(static_cast<std::size_t>(in.byte()) * 2 + in.byte() % 2, 'a');
    default: return {};
  }
}

void write_file(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) fault("cannot write", path.string());
  ::close(fd);
}

fs::file_type type_of(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type();
}

// The folder the input describes.
void build(Input& in, const fs::path& pending, const fs::path& outside) {
  for (int entries = 0; entries < 24 && !in.done(); ++entries) {
    const fs::path path = pending / name_from(in);
    if (type_of(path) != fs::file_type::not_found) continue;
    std::error_code error;
    switch (in.byte() % 8) {
      case 0:
      case 1:
      case 2: write_file(path, content_from(in, path.filename().string())); break;
      case 3: fs::create_symlink(outside / "secret", path, error); break;
      case 4: fs::create_symlink(in.byte() % 2 ? outside / "absent" : fs::path("1.pcm"), path, error); break;
      case 5: fs::create_directory(path, error); break;
      case 6: ::mkfifo(path.c_str(), 0600); break;
      case 7: {  // a large file that takes no room: over the record bound, or far over it
        write_file(path, content_from(in, path.filename().string()));
        ::truncate(path.c_str(), in.byte() % 2 ? 20 * 1024 : 64 * 1024 * 1024);
        break;
      }
    }
  }
}

void check_outside(const fs::path& outside) {
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(outside)) {
    ++entries;
    if (entry.path().filename() != "secret") fault("a file appeared outside the folder", entry.path().string());
  }
  if (entries != 1) fault("the file outside the folder is gone", outside.string());
  struct stat st {};
  if (::stat((outside / "secret").c_str(), &st) != 0 || st.st_atime != 0) fault("the file outside was read", "");
  auto secret = orvale::read_stored_file(outside / "secret");
  if (!secret || *secret != kSecret) fault("the file outside the folder changed", outside.string());
}

void check_listing(const fs::path& data, const fs::path& pending) {
  for (const auto& meta : orvale::list_pending(data)) {
    if (!orvale::is_plain_id(meta.id)) fault("a listed id is not a plain name", meta.id);
    if (type_of(pending / (meta.id + ".json")) != fs::file_type::regular) fault("a listed record is no regular file", meta.id);
  }
}

// A temporary folder, removed with everything in it (links are removed, not followed).
struct TempFolder {
  TempFolder() {
    // In memory where the machine has it: the queue's writes flush to disk.
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / "fuzz-queue-XXXXXX").string();
    if (!::mkdtemp(name.data())) fault("cannot make a temporary folder", name);
    path = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TempFolder temp;
  const fs::path outside = temp.path / "outside";
  const fs::path dir = temp.path / "data";
  const fs::path pending = dir / "pending";
  fs::create_directories(outside);
  fs::create_directories(pending);
  write_file(outside / "secret", std::string(kSecret));
  // Any read of the file would set its access time again.
  const struct timespec never[2] = {{0, 0}, {0, 0}};
  ::utimensat(AT_FDCWD, (outside / "secret").c_str(), never, 0);

  Input in(data, size);
  build(in, pending, outside);

  check_listing(dir, pending);
  orvale::adopt_orphaned_recordings(dir);
  check_listing(dir, pending);
  check_outside(outside);

  for (const auto& entry : fs::directory_iterator(pending)) {
    const fs::path& path = entry.path();
    if (path.extension() != ".pcm" || type_of(path) != fs::file_type::regular) continue;
    if (!orvale::is_plain_id(path.stem().string())) continue;
    fs::path json = path;
    json.replace_extension("json");
    // A .json that cannot be written is the only excuse, and a folder has room here.
    if (type_of(json) == fs::file_type::not_found) fault("an orphan was not queued", path.string());
  }
  return 0;
}
