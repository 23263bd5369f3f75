#include "core/engine/offline_queue.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "core/store/history_rows.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

namespace fs = std::filesystem;

struct Entry {
  fs::path path;
  fs::file_type type;  // of the entry itself: a link is not followed
};

// The entries of the queue folder whose name ends in `extension` (".json", ".pcm"; exact, lower
// case), in listing order. Entries that cannot be read are skipped; a folder that cannot be
// listed gives none.
std::vector<Entry> entries_with(const fs::path& dir, std::string_view extension) {
  std::vector<Entry> found;
  std::error_code error;
  fs::directory_iterator it(dir, error), end;
  for (; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (path.extension() != extension) continue;
    std::error_code type_error;
    found.push_back({path, it->symlink_status(type_error).type()});
  }
  return found;
}

// The Meta stored at `path` when it is a regular file of a queue record's size that reads as
// one with `id` (the stem of its name).
std::optional<Meta> read_own_meta(const fs::path& path) {
  auto text = read_stored_file(path, kMaxMetaBytes);
  if (!text) return std::nullopt;
  auto meta = parse_meta(*text);
  if (!meta || meta->id != path.stem().string() || !is_plain_id(meta->id)) return std::nullopt;
  return std::move(meta).value();
}

// Renames `path` to <name>.broken (or .broken.1, .broken.2 ... when taken), keeping it; a taken
// name is never replaced.
void move_aside(const fs::path& path) {
  const std::string base = path.string() + ".broken";
  for (int n = 0; n < 100; ++n) {
    const fs::path target = n == 0 ? fs::path(base) : fs::path(base + "." + std::to_string(n));
    if (rename_no_replace(path, target) != EEXIST) return;
  }
}

std::optional<std::int64_t> integer_id(std::string_view id) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

}  // namespace

bool is_plain_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t row_id) {
  return data_dir / "recordings" / (std::to_string(row_id) + ".wav");
}

std::filesystem::path pending_dir(const std::filesystem::path& data_dir) {
  auto dir = data_dir / "pending";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

bool keep_recording(AppState& state, PendingWriter writer, std::int64_t row_id, bool save_history,
                    bool keep_audio) {
  close_pending_file(writer);
  // A queue file that lost samples is not kept as the row's recording.
  if (row_id > 0 && save_history && keep_audio && writer.complete() &&
      pending_to_wav(writer, recording_path(state.data_dir, row_id))) {
    set_history_audio(state, row_id, true);
    return true;
  }
  // The text was delivered: a recording that cannot be kept is not queued again.
  discard_pending_audio(std::move(writer));
  return false;
}

void adopt_orphaned_recordings(const fs::path& data_dir) {
  const auto dir = pending_dir(data_dir);
  for (const auto& json : entries_with(dir, ".json"))
    if (!read_own_meta(json.path)) move_aside(json.path);

  for (const auto& pcm : entries_with(dir, ".pcm")) {
    const std::string id = pcm.path.stem().string();
    if (pcm.type != fs::file_type::regular || !is_plain_id(id)) continue;
    auto json = pcm.path;
    json.replace_extension("json");
    if (name_taken(json)) continue;
    const auto info = start_record_path(pcm.path);
    auto start = read_stored_file(info, kMaxMetaBytes);
    auto started = start ? parse_meta(*start) : Result<Meta>(fail("none"));
    const std::string kind = started ? started->kind : "dictation";
    if (kind == "transform") {
      remove_quietly(pcm.path);
      continue;
    }
    std::error_code error;
    const auto bytes = fs::file_size(pcm.path, error);
    if (error) continue;
    const bool meeting = kind == "meeting";
    Meta meta{id,
              meeting ? "meeting" : "dictation",
              integer_id(id).value_or(0),
              started && !meeting ? started->app : "",
              started && !meeting ? started->category : "other",
              static_cast<double>(bytes / 2) / kAudioRate};
    (void)write_file_atomic(json, meta_to_json(meta));  // else tried at the next start
  }

  // Start records of recordings that were queued or are gone (the ones read above among them).
  for (const auto& info : entries_with(dir, ".info")) {
    auto pcm = info.path;
    auto json = info.path;
    if (name_taken(pcm.replace_extension("pcm")) && !name_taken(json.replace_extension("json"))) continue;
    remove_quietly(info.path);
  }
}

std::vector<Meta> list_pending(const fs::path& data_dir) {
  std::vector<Meta> queued;
  for (const auto& json : entries_with(pending_dir(data_dir), ".json"))
    if (auto meta = read_own_meta(json.path)) queued.push_back(std::move(*meta));
  std::stable_sort(queued.begin(), queued.end(), [](const Meta& a, const Meta& b) { return a.created < b.created; });
  return queued;
}

void delete_pending(const std::filesystem::path& data_dir, std::string_view id) {
  const auto dir = pending_dir(data_dir);
  if (!is_plain_id(id)) return;
  const std::string stem(id);
  remove_quietly(dir / (stem + ".pcm"));
  remove_quietly(dir / (stem + ".json"));
}

}  // namespace orvale
