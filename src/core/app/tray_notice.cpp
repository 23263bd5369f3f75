/*
 * Picks the text of the close-to-tray notice by matching the language code exactly against a fixed
 * table of eight languages, and falls back to English when nothing matches.
 */
#include "core/app/tray_notice.h"

namespace orvale {

TrayNotice close_to_tray_notice(std::string_view ui_language) {
  struct Row {
    std::string_view code;
    const char* title;
    const char* body;
  };
  // The table is static constexpr, so it is built once and never changes; the codes are distinct,
  // so the order of the rows does not change which one is found.
  static constexpr Row rows[] = {
      {"bg", "Orvale продължава да работи",
       "Клавишът за диктовка работи. Отворете програмата от иконата долу вдясно до часовника (стрелката ^)."},
      {"ru", "Orvale продолжает работать",
       "Клавиша диктовки работает. Откройте программу из значка в трее у часов (стрелка ^)."},
      {"fr", "Orvale reste ouvert",
       "Le raccourci de dictée fonctionne. Rouvrez l’application depuis l’icône près de l’horloge (flèche ^)."},
      {"de", "Orvale läuft weiter",
       "Das Diktat-Kürzel funktioniert. Öffnen Sie die App über das Symbol neben der Uhr (Pfeil ^)."},
      {"es", "Orvale sigue funcionando",
       "El atajo de dictado funciona. Abre la app desde el icono junto al reloj (flecha ^)."},
      {"it", "Orvale è ancora attivo",
       "La scorciatoia di dettatura funziona. Riapri l’app dall’icona vicino all’orologio (freccia ^)."},
      {"tr", "Orvale çalışmaya devam ediyor",
       "Dikte kısayolu çalışıyor. Uygulamayı saatin yanındaki simgeden açın (^ oku)."},
      {"el", "Το Orvale συνεχίζει να λειτουργεί",
       "Η συντόμευση υπαγόρευσης λειτουργεί. Ανοίξτε την εφαρμογή από το εικονίδιο δίπλα στο ρολόι (βέλος ^)."},
  };
  // The scan is a plain byte comparison, so "DE", "de-DE" or an empty code match no row and get
  // the English notice; the matching row's title and body are copied into the returned strings.
  for (const auto& row : rows)
    if (row.code == ui_language) return {row.title, row.body};
  return {"Orvale is still running",
          "Your dictation shortcut still works. Open the app from its icon next to the clock (the ^ arrow)."};
}

}  // namespace orvale
