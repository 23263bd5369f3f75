// Dictionary and snippet rows (as a foreign or damaged store may hold them) through the
// post-processing of a transcript, with a server step that keeps, replaces or mangles the text
// and its placeholders. Nothing may crash; UTF-8 in gives UTF-8 out; entries that can change
// nothing (blank phrases, vocabulary only) leave the text exactly as it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/postprocess.h"
#include "core/util/unicode_text.h"
#include "fuzz_fault.h"

namespace {

using namespace orvale;

using orvale::fuzzing::fault;

// Short texts from a small alphabet find each other often; free bytes find the rest.
std::string phrase_text(FuzzedDataProvider& in) {
  static const char* const kWords[] = {"my address", "gonna", "Gonna", "ok!", "[[S1]]", "[[S2]]", " ", "",
                                       "σοφία", "ΣΟΦΊΑ", "a.b", "$1", "\\E", "ß", "SS", "\t"};
  std::string out;
  const int parts = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < parts; ++i)
    out += in.ConsumeBool() ? std::string(in.PickValueInArray(kWords)) : in.ConsumeRandomLengthString(8);
  return out;
}

std::vector<Entry> entries(FuzzedDataProvider& in) {
  std::vector<Entry> out;
  const int count = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < count; ++i) out.push_back(Entry{i + 1, phrase_text(in), phrase_text(in)});
  return out;
}

bool all_utf8(const std::vector<Entry>& list) {
  for (const auto& entry : list)
    if (!is_utf8(entry.phrase) || !is_utf8(entry.replacement)) return false;
  return true;
}

// True when no entry of the list can change a text that no snippet changed.
bool inert_dictionary(const std::vector<Entry>& dictionary) {
  for (const auto& entry : dictionary)
    if (!entry.replacement.empty() && !is_blank(entry.phrase)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<Entry> dictionary = entries(in);
  const std::vector<Entry> snippets = in.ConsumeBool() ? entries(in) : std::vector<Entry>{};
  const int mode = in.ConsumeIntegralInRange(0, 3);
  const std::string server_text = phrase_text(in);
  const std::string text = phrase_text(in) + in.ConsumeRandomLengthString(64) + phrase_text(in);

  const RewriteStep rewrite = [&](const std::string& working) -> std::optional<std::string> {
    switch (mode) {
      case 0: return std::nullopt;   // no server, or it failed
      case 1: return working;        // kept as it was
      case 2: return server_text;    // anything at all
      default: return server_text + working + server_text;
    }
  };
  const std::string result = postprocess_with_entries(text, dictionary, snippets, rewrite);

  const bool utf8_in = is_utf8(text) && is_utf8(server_text) && all_utf8(dictionary) && all_utf8(snippets);
  if (utf8_in && !is_utf8(result)) fault("UTF-8 in, not UTF-8 out", result);
  bool snippets_inert = true;
  for (const auto& snippet : snippets) snippets_inert = snippets_inert && is_blank(snippet.phrase);
  if (snippets_inert && inert_dictionary(dictionary) && mode <= 1 && result != text)
    fault("entries that replace nothing changed the text", text + " -> " + result);
  return 0;
}
