/*
 * Checks close_to_tray_notice, which picks a localized title and body for the notice shown when
 * the window closes to the tray. Only an exact lowercase code with a translation selects it.
 * Anything else falls back to English, including "en", "DE", a trailing space, one letter, an
 * empty code or a language with no translation.
 */
#include <gtest/gtest.h>

#include "core/app/tray_notice.h"

namespace orvale {
namespace {

TEST(TrayNotice, PicksTheRowOfAnExactLanguageCode) {
  struct Case {
    const char* language;
    const char* title;
  };
  const Case cases[] = {
      {"bg", "Orvale продължава да работи"}, {"ru", "Orvale продолжает работать"},
      {"fr", "Orvale reste ouvert"},         {"de", "Orvale läuft weiter"},
      {"es", "Orvale sigue funcionando"},    {"it", "Orvale è ancora attivo"},
      {"tr", "Orvale çalışmaya devam ediyor"}, {"el", "Το Orvale συνεχίζει να λειτουργεί"},
  };
  for (const auto& c : cases) EXPECT_EQ(close_to_tray_notice(c.language).title, c.title) << c.language;
  EXPECT_EQ(close_to_tray_notice("fr").body,
            "Le raccourci de dictée fonctionne. Rouvrez l’application depuis l’icône près de l’horloge (flèche ^).");
}

TEST(TrayNotice, AnythingElseIsEnglish) {
  for (const char* language : {"", "en", "pt", "DE", "bg ", "b"}) {
    const auto notice = close_to_tray_notice(language);
    EXPECT_EQ(notice.title, "Orvale is still running") << language;
    EXPECT_EQ(notice.body,
              "Your dictation shortcut still works. Open the app from its icon next to the clock (the ^ arrow).");
  }
}

}  // namespace
}  // namespace orvale
