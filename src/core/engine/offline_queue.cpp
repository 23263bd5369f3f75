#include "core/engine/offline_queue.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/store/history_rows.h"
#include "core/util/file_io.h"

namespace orvale {

namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The files of the queue folder with `extension` (".json", ".pcm"; exact, lower case), in
// listing order. Entries that cannot be read are skipped; a folder that cannot be listed gives
// none.
std::vector<std::filesystem::path> files_with(const std::filesystem::path& dir, std::string_view extension) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error), end;
  for (; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (path.extension() == extension) found.push_back(path);
  }
  return found;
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
  if (row_id > 0 && save_history && keep_audio && pending_to_wav(writer, recording_path(state.data_dir, row_id))) {
    set_history_audio(state, row_id, true);
    return true;
  }
  // The text was delivered: a recording that cannot be kept is not queued again.
  discard_pending_audio(std::move(writer));
  return false;
}

void adopt_orphaned_recordings(const std::filesystem::path& data_dir) {
  const auto dir = pending_dir(data_dir);
  for (const auto& pcm : files_with(dir, ".pcm")) {
    const std::string id = pcm.stem().string();
    auto json = pcm;
    json.replace_extension("json");
    std::error_code error;
    if (!is_plain_id(id) || std::filesystem::exists(json, error) || error) continue;
    const auto bytes = std::filesystem::file_size(pcm, error);
    if (error) continue;
    Meta meta{id, "dictation", integer_id(id).value_or(0), "", "other", static_cast<double>(bytes / 2) / kAudioRate};
    (void)write_file_atomic(json, meta_to_json(meta));  // tried again at the next start
  }
}

std::vector<Meta> list_pending(const std::filesystem::path& data_dir) {
  std::vector<Meta> queued;
  for (const auto& path : files_with(pending_dir(data_dir), ".json")) {
    auto text = read_file(path);
    if (!text) continue;
    auto meta = parse_meta(*text);
    // The id names the files that recovery reads and deletes: it must be this file's own.
    if (!meta || meta->id != path.stem().string() || !is_plain_id(meta->id)) continue;
    queued.push_back(std::move(meta).value());
  }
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
