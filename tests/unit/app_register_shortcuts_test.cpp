/*
 * Checks register_shortcuts, which releases every shortcut the facility holds and then registers
 * the dictation, rewrite and paste-last shortcuts from settings, in that order. Each row starts
 * with "Escape" already registered, and it is gone afterwards. A blank rewrite shortcut, a rewrite
 * equal to dictation or an empty paste-last shortcut is skipped. Equality is exact, so " F1" is
 * not "F1". An empty dictation shortcut or a refused registration returns an error, and the
 * shortcuts after it stay unregistered.
 */
#include <gtest/gtest.h>

#include "core/app/register_shortcuts.h"
#include "core/settings/settings.h"
#include "fakes/fake_global_shortcuts.h"

namespace orvale {
namespace {

Settings shortcuts_of(std::string dictation, std::string transform, std::string paste_last) {
  Settings s = settings_default();
  s.shortcut = std::move(dictation);
  s.transform_shortcut = std::move(transform);
  s.paste_last_shortcut = std::move(paste_last);
  return s;
}

TEST(RegisterShortcuts, HoldsExactlyTheRecordsShortcuts) {
  struct Row {
    const char* name;
    Settings settings;
    std::vector<std::string> refused;
    std::vector<std::string> registered;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"defaults in order", settings_default(), {},
       {"CapsLock", "CommandOrControl+Alt+Space", "CommandOrControl+Alt+V"}, ""},
      {"empty dictation shortcut", shortcuts_of("", "A", "B"), {}, {},
       "This shortcut cannot be used: empty shortcut"},
      {"blank rewrite skipped", shortcuts_of("F1", " \t", "F2"), {}, {"F1", "F2"}, ""},
      {"rewrite equal to dictation skipped", shortcuts_of("F1", "F1", "F2"), {}, {"F1", "F2"}, ""},
      {"leading blank is not equal", shortcuts_of("F1", " F1", ""), {}, {"F1", " F1"}, ""},
      {"refused rewrite stops the rest", shortcuts_of("F1", "F3", "F2"), {"F3"}, {"F1"},
       "This shortcut cannot be used: taken"},
      {"refused paste-last keeps the first two", shortcuts_of("F1", "F3", "F2"), {"F2"}, {"F1", "F3"},
       "This shortcut cannot be used: taken"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fakes::FakeGlobalShortcuts facility;
    ASSERT_TRUE(facility.register_shortcut("Escape"));
    for (const auto& text : row.refused) facility.refuse(text, "taken");
    auto result = register_shortcuts(facility, row.settings);
    // Success maps to an empty text, so one column holds both outcomes.
    EXPECT_EQ(result.ok() ? "" : result.message(), row.error);
    EXPECT_EQ(facility.registered(), row.registered);
  }
}

// When releasing fails, its text is returned as is and no registration is attempted.
TEST(RegisterShortcuts, FailedUnregisterReturnsTheFacilityTextAndRegistersNothing) {
  fakes::FakeGlobalShortcuts facility;
  facility.fail_unregister_all("cannot release");
  auto result = register_shortcuts(facility, settings_default());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "cannot release");
  EXPECT_EQ(facility.calls(), std::vector<std::string>{"unregister_all"});
}

// Because every call first releases all shortcuts, a second call leaves the same three with no
// duplicates.
TEST(RegisterShortcuts, CallingTwiceLeavesTheSameSet) {
  fakes::FakeGlobalShortcuts facility;
  ASSERT_TRUE(register_shortcuts(facility, settings_default()));
  const auto first = facility.registered();
  ASSERT_TRUE(register_shortcuts(facility, settings_default()));
  EXPECT_EQ(facility.registered(), first);
  EXPECT_EQ(first, (std::vector<std::string>{"CapsLock", "CommandOrControl+Alt+Space", "CommandOrControl+Alt+V"}));
}

}  // namespace
}  // namespace orvale
