/*
 * Tests parse_accelerator and accelerator_id. Shortcut text splits on "+" into modifiers and
 * exactly one key, read without regard to case or blanks around the parts. Aliases such as
 * CommandOrControl, Option, Meta, Esc, Return and Minus map onto one modifier bit or key name.
 * Spellings of one combination in any case or order share a HotKeyId, different combinations never
 * do, and bad text is refused with a message naming the fault.
 */
#include "core/platform/accelerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvale {
namespace {

TEST(Accelerator, ParsesModifiersAndOneKey) {
  struct Row {
    const char* text;
    std::uint8_t modifiers;
    const char* key;
  };
  // A "+" counts as the Plus key only as the last part or alone, so "Ctrl++" and "+" both give
  // Plus. A repeated modifier collapses into one bit, and a name like "num5" keeps its spelling.
  const Row rows[] = {
      {"CapsLock", 0, "CapsLock"},
      {"Escape", 0, "Escape"},
      {"CommandOrControl+Alt+V", kModControl | kModAlt, "V"},
      {"CommandOrControl+Alt+Space", kModControl | kModAlt, "Space"},
      {"CommandOrControl+Shift+Space", kModControl | kModShift, "Space"},
      {"cmdorctrl+shift+f5", kModControl | kModShift, "F5"},
      {"Super+Option+a", kModSuper | kModAlt, "A"},
      {"Meta+7", kModSuper, "7"},
      {"AltGr+F24", kModAltGr, "F24"},
      {"Ctrl+Plus", kModControl, "Plus"},
      {"Ctrl++", kModControl, "Plus"},
      {"+", 0, "Plus"},
      {"Ctrl+-", kModControl, "-"},
      {"Alt+Minus", kModAlt, "-"},
      {"Esc", 0, "Escape"},
      {"Shift+Return", kModShift, "Enter"},
      {"Ctrl + Alt + V", kModControl | kModAlt, "V"},
      {"Ctrl+Ctrl+V", kModControl, "V"},
      {"num5", 0, "num5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_accelerator(row.text);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed->modifiers, row.modifiers);
    EXPECT_EQ(parsed->key, row.key);
  }
}

TEST(Accelerator, SpellingsOfOneCombinationShareAnId) {
  // Every spelling must give the id of its group's first member. The five groups must then give
  // five different ids, so no two groups merge.
  const std::vector<std::vector<const char*>> groups = {
      {"CommandOrControl+Alt+V", "Ctrl+Alt+V", "Control+Alt+v", "Alt+CmdOrCtrl+V", "ctrl+option+V"},
      {"CapsLock", "capslock", "CAPSLOCK"},
      {"Super+Space", "Command+Space", "Cmd+space", "Meta+Space"},
      {"Ctrl+Plus", "Ctrl++", "plus+ctrl"},
      {"Escape", "Esc"},
  };
  std::set<HotKeyId> distinct;
  for (const auto& group : groups) {
    const auto first = accelerator_id(group.front());
    ASSERT_TRUE(first.ok()) << first.message();
    for (const char* text : group) {
      SCOPED_TRACE(text);
      const auto id = accelerator_id(text);
      ASSERT_TRUE(id.ok()) << id.message();
      EXPECT_EQ(*id, *first);
    }
    distinct.insert(*first);
  }
  EXPECT_EQ(distinct.size(), groups.size());
}

TEST(Accelerator, DifferentCombinationsGetDifferentIds) {
  const char* texts[] = {"V", "Ctrl+V", "Alt+V", "Shift+V", "Super+V", "AltGr+V", "Ctrl+Alt+V",
                         "Ctrl+Shift+V", "C", "F1", "F11", "1", "num1", "Space", "Ctrl+Space"};
  std::set<HotKeyId> ids;
  for (const char* text : texts) {
    const auto id = accelerator_id(text);
    ASSERT_TRUE(id.ok()) << text << ": " << id.message();
    ids.insert(*id);
  }
  // Fifteen texts must give fifteen ids, so no modifier, key or pairing falls onto another's id.
  EXPECT_EQ(ids.size(), std::size(texts));
}

TEST(Accelerator, RefusesWithAReason) {
  struct Row {
    const char* text;
    const char* message;
  };
  // A "+" that is last after another "+" is Plus, so "A++" names two keys. A "+" before a key, at
  // the start or at the end after a modifier leaves an empty part. A letter outside the known
  // names, such as "Ä", is an unknown key.
  const Row rows[] = {
      {"", "The shortcut is empty."},
      {"   ", "The shortcut is empty."},
      {"Ctrl+Alt", "The shortcut \"Ctrl+Alt\" has modifiers but no key."},
      {"Shift", "The shortcut \"Shift\" has modifiers but no key."},
      {"Ctrl+Banana", "Unknown key \"Banana\"."},
      {"Ctrl+A+B", "The shortcut names two keys: \"A\" and \"B\"."},
      {"A++", "The shortcut names two keys: \"A\" and \"Plus\"."},
      {"Ctrl+", "The shortcut \"Ctrl+\" has an empty part."},
      {"Ctrl++V", "The shortcut \"Ctrl++V\" has an empty part."},
      {"+V", "The shortcut \"+V\" has an empty part."},
      {"Ctrl+Ä", "Unknown key \"Ä\"."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_accelerator(row.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), row.message);
  }
}

}  // namespace
}  // namespace orvale
