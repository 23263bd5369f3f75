/*
 * Turns accelerator text into a modifier mask and one canonical key name, looked up in a fixed
 * table of key spellings. parse_accelerator splits the text on "+", turns a trailing "+" into the
 * Plus key and sorts each part into a modifier or the key. hot_key_id packs the key's table
 * position with the modifier bits, and accelerator_id runs both steps in turn.
 */
#include "core/platform/accelerator.h"

#include <array>
#include <optional>
#include <vector>

namespace orvale {

namespace {

// Only ASCII letters are lowered; other bytes pass through, so matching ignores case only for
// ASCII.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only spaces and tabs are trimmed.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Several names share a bit, so naming a modifier twice or under two aliases ("Ctrl+Control") is
// the same as naming it once.
std::optional<std::uint8_t> modifier_bit(const std::string& name) {
  static constexpr std::pair<std::string_view, std::uint8_t> kModifiers[] = {
      {"commandorcontrol", kModControl}, {"cmdorctrl", kModControl}, {"control", kModControl},
      {"ctrl", kModControl},             {"command", kModSuper},     {"cmd", kModSuper},
      {"super", kModSuper},              {"meta", kModSuper},        {"alt", kModAlt},
      {"option", kModAlt},               {"shift", kModShift},       {"altgr", kModAltGr},
  };
  for (const auto& [n, bit] : kModifiers)
    if (n == name) return bit;
  return std::nullopt;
}

struct KeyName {
  std::string canonical;
  std::vector<std::string> spellings;  // lower case; the canonical name's lower case among them
};

// Every key an accelerator may name. The position in this table is part of the hot-key id.
const std::vector<KeyName>& key_table() {
  // Built once, on first use. Because ids depend on each key's position, inserting a key shifts
  // the ids of every key after it.
  static const std::vector<KeyName> table = [] {
    std::vector<KeyName> keys;
    // The lower-cased canonical name goes first among the spellings, so it always matches.
    auto add = [&keys](std::string canonical, std::vector<std::string> more = {}) {
      more.insert(more.begin(), lower_ascii(canonical));
      keys.push_back({std::move(canonical), std::move(more)});
    };
    for (char c = 'A'; c <= 'Z'; ++c) add(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) add(std::string(1, c));
    for (int n = 1; n <= 24; ++n) add("F" + std::to_string(n));
    add("Space");
    add("Escape", {"esc"});
    add("Enter", {"return"});
    add("Tab");
    add("Backspace");
    add("Delete", {"del"});
    add("Insert", {"ins"});
    add("Home");
    add("End");
    add("PageUp");
    add("PageDown");
    add("Up");
    add("Down");
    add("Left");
    add("Right");
    add("CapsLock");
    add("NumLock");
    add("ScrollLock");
    add("PrintScreen");
    add("Pause");
    // This is the key that a trailing "+" in the text becomes.
    add("Plus");
    add("-", {"minus"});
    add("=", {"equal"});
    add(",", {"comma"});
    add(".", {"period"});
    add("/", {"slash"});
    add("\\", {"backslash"});
    add(";", {"semicolon"});
    add("'", {"quote"});
    add("[", {"bracketleft"});
    add("]", {"bracketright"});
    add("`", {"backquote"});
    for (char c = '0'; c <= '9'; ++c) add(std::string("num") + c);
    add("numadd");
    add("numsub");
    add("nummult");
    add("numdiv");
    add("numdec");
    add("VolumeUp");
    add("VolumeDown");
    add("VolumeMute");
    add("MediaNextTrack");
    add("MediaPreviousTrack");
    add("MediaStop");
    add("MediaPlayPause");
    return keys;
  }();
  return table;
}

// Index into key_table(), or none.
std::optional<std::size_t> key_index(const std::string& lower) {
  const auto& table = key_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    for (const auto& spelling : table[i].spellings)
      if (spelling == lower) return i;
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (trim_blanks(text).empty()) return fail("The shortcut is empty.");

  // "+" is the separator; a "+" standing as the last key ("Ctrl++", "+") is the Plus key.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  bool trailing_plus = false;
  // Examples: "+" and " + " give only the part "plus"; "Ctrl++" leaves "Ctrl" to split and then
  // adds "plus".
  if (trim_blanks(rest) == "+") {
    trailing_plus = true;
    rest = {};
  } else if (rest.ends_with("++")) {
    trailing_plus = true;
    rest.remove_suffix(2);
  }
  // No splitting is done when only the Plus key is named. "Ctrl+" splits into "Ctrl" and "", which
  // then fails as an empty part.
  if (!(trailing_plus && rest.empty())) {
    for (std::size_t start = 0;;) {
      const auto plus = rest.find('+', start);
      // With no further "+", npos as the length takes the rest of the text.
      parts.push_back(rest.substr(start, plus == std::string_view::npos ? plus : plus - start));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  if (trailing_plus) parts.push_back("plus");

  Accelerator out;
  std::optional<std::size_t> key;
  for (const auto raw : parts) {
    const auto part = trim_blanks(raw);
    if (part.empty()) return fail("The shortcut \"" + std::string(text) + "\" has an empty part.");
    const std::string lower = lower_ascii(part);
    // Modifier names are tried before key names, so no modifier spelling can be read as a key.
    if (const auto bit = modifier_bit(lower)) {
      out.modifiers |= *bit;
      continue;
    }
    const auto index = key_index(lower);
    if (!index) return fail("Unknown key \"" + std::string(part) + "\".");
    // A second key is refused, for example "A+B".
    if (key) {
      return fail("The shortcut names two keys: \"" + key_table()[*key].canonical + "\" and \"" +
                  key_table()[*index].canonical + "\".");
    }
    key = index;
  }
  if (!key) return fail("The shortcut \"" + std::string(text) + "\" has modifiers but no key.");
  // The stored name is canonical, so "ctrl+esc" gives key "Escape" with modifiers 1.
  out.key = key_table()[*key].canonical;
  return out;
}

HotKeyId hot_key_id(const Accelerator& accelerator) {
  // An unknown key falls back to 0xFFFF in place of a table position.
  const auto index = key_index(lower_ascii(accelerator.key)).value_or(0xFFFF);
  // The key position plus one goes above the 8 modifier bits. "Ctrl+Shift+A" (position 0, bits
  // 1|4) gives (1 << 8) | 5 = 261.
  return (static_cast<HotKeyId>(index + 1) << 8) | accelerator.modifiers;
}

Result<HotKeyId> accelerator_id(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return parsed.error();
  return hot_key_id(*parsed);
}

}  // namespace orvale
