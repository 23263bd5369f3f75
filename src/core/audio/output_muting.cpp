#include "core/audio/output_muting.h"

#include "core/util/file_io.h"
#include "core/util/json.h"

namespace orvale {

namespace {

std::filesystem::path record_path(const std::filesystem::path& data_dir) { return data_dir / kMuteRecordFile; }

Status write_record(const std::filesystem::path& data_dir, const std::string& output) {
  return write_file_atomic(record_path(data_dir), dump_compact(Json{{"output", output}}));
}

void remove_record(const std::filesystem::path& data_dir) {
  std::error_code ignored;
  std::filesystem::remove(record_path(data_dir), ignored);
}

// The output named by the record at `path`; none when it cannot be read as a record.
std::optional<std::string> read_record(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  const Json record = Json::parse(*bytes, nullptr, false);
  if (!record.is_object() || !record.contains("output") || !record["output"].is_string()) return std::nullopt;
  std::string output = record["output"].get<std::string>();
  if (output.empty()) return std::nullopt;
  return output;
}

// Unmutes `output`; true when nothing is owed any more: unmuted now, or, when the unmute
// failed, found unmuted (the user did it) or gone.
bool given_back(OutputMute& mute, const std::string& output) {
  if (mute.set_muted(output, false)) return true;
  const MuteState now = mute.check_muted(output);
  return now == MuteState::not_muted || now == MuteState::absent;
}

}  // namespace

Guarded<MutedOutput>& muted_by_us() {
  static Guarded<MutedOutput> flag;
  return flag;
}

MuteState check_output_muted(OutputMute& mute) { return mute.check_default().state; }

void set_output_muted(OutputMute& mute, const std::string& output, bool muted) {
  (void)mute.set_muted(output, muted);
}

void mute_output_when_recording(OutputMute& mute, const std::filesystem::path& data_dir, Clock& clock,
                                const std::function<bool()>& dictation_recording, Guarded<MutedOutput>& flag) {
  clock.sleep_for(kMuteDelay);
  auto ours = flag.lock();
  if (*ours) return;
  if (!dictation_recording()) return;
  // Every call below is bounded by the implementation's time-out, so a hung server cannot hold
  // this lock (and a stop waiting on it) for long.
  const OutputCheck output = mute.check_default();
  if (output.state != MuteState::not_muted || output.output.empty()) return;
  // Written before the mute: a kill right after it still leaves the record behind.
  (void)write_record(data_dir, output.output);
  set_output_muted(mute, output.output, true);
  *ours = output.output;
}

void restore_output_mute(OutputMute& mute, const std::filesystem::path& data_dir, Guarded<MutedOutput>& flag) {
  auto ours = flag.lock();
  if (!*ours) return;
  // Until the output is given back it stays ours, or a later recording would take the program's
  // own mute for the user's and keep it; the next stop, the quit or the next start tries again.
  if (!given_back(mute, **ours)) return;
  remove_record(data_dir);
  ours->reset();
}

void restore_output_mute_after_crash(OutputMute& mute, const std::filesystem::path& data_dir,
                                     Guarded<MutedOutput>& flag) {
  auto ours = flag.lock();
  if (*ours) return;
  std::error_code error;
  if (!std::filesystem::exists(record_path(data_dir), error)) return;
  const auto output = read_record(record_path(data_dir));
  if (!output) {
    remove_record(data_dir);
    return;
  }
  switch (mute.check_muted(*output)) {
    case MuteState::unknown:
      // Owed by this run too: its stops and its quit try again.
      *ours = *output;
      return;
    case MuteState::muted:
      if (!mute.set_muted(*output, false)) {
        *ours = *output;
        return;
      }
      break;
    case MuteState::not_muted:
    case MuteState::absent:
      break;
  }
  remove_record(data_dir);
}

}  // namespace orvale
