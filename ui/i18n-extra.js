// Interface texts of translation and close to tray: small blocks of texts per
// language for fixed keys, merged key by key into the existing tables.

(function (T) {
  // A block of the wrong length would put texts under the wrong keys; such a
  // language keeps its English fallback and the mismatch is reported.
  function block(keys, lists) {
    Object.keys(lists).forEach(function (code) {
      var list = lists[code];
      if (list.length !== keys.length) {
        console.error("i18n-extra length", code, list.length);
        return;
      }
      var table = T[code] || (T[code] = {});
      keys.forEach(function (key, i) {
        table[key] = list[i];
      });
    });
  }

  block(["translateTitle", "translateHelp", "translateOff", "translateFailed"], {
    en: [
      "Translate what I say",
      "Orvale pastes your words in this language, whatever language you speak.",
      "Off — keep my language",
      "The translation did not arrive in time, so the original text was pasted.",
    ],
    bg: [
      "Превод на казаното",
      "Orvale поставя думите ви на този език, на какъвто и език да говорите.",
      "Изключено — без превод",
      "Преводът не пристигна навреме, затова беше поставен оригиналният текст.",
    ],
    ru: [
      "Переводить сказанное",
      "Orvale вставляет ваши слова на этом языке, на каком бы языке вы ни говорили.",
      "Выкл. — оставить мой язык",
      "Перевод не пришёл вовремя, поэтому вставлен исходный текст.",
    ],
    fr: [
      "Traduire ce que je dis",
      "Orvale colle vos mots dans cette langue, quelle que soit la langue que vous parlez.",
      "Désactivé — garder ma langue",
      "La traduction n’est pas arrivée à temps, le texte original a donc été collé.",
    ],
    de: [
      "Gesprochenes übersetzen",
      "Orvale fügt Ihre Worte in dieser Sprache ein, egal in welcher Sprache Sie sprechen.",
      "Aus – meine Sprache behalten",
      "Die Übersetzung kam nicht rechtzeitig an, deshalb wurde der Originaltext eingefügt.",
    ],
    es: [
      "Traducir lo que digo",
      "Orvale pega tus palabras en este idioma, hables el idioma que hables.",
      "Desactivado — mantener mi idioma",
      "La traducción no llegó a tiempo, así que se ha pegado el texto original.",
    ],
    it: [
      "Traduci ciò che dico",
      "Orvale incolla le tue parole in questa lingua, qualunque lingua tu parli.",
      "Disattivato — mantieni la mia lingua",
      "La traduzione non è arrivata in tempo, quindi è stato incollato il testo originale.",
    ],
    tr: [
      "Söylediklerimi çevir",
      "Hangi dilde konuşursanız konuşun, Orvale sözlerinizi bu dilde yapıştırır.",
      "Kapalı — kendi dilimde kalsın",
      "Çeviri zamanında gelmedi, bu yüzden özgün metin yapıştırıldı.",
    ],
    el: [
      "Μετάφραση όσων λέω",
      "Το Orvale επικολλά τα λόγια σας σε αυτή τη γλώσσα, όποια γλώσσα κι αν μιλάτε.",
      "Ανενεργό — να μείνει η γλώσσα μου",
      "Η μετάφραση δεν έφτασε εγκαίρως, γι’ αυτό επικολλήθηκε το αρχικό κείμενο.",
    ],
  });

  block(["closeTray", "closeTrayHelp"], {
    en: [
      "Keep running when closed",
      "The X button hides Orvale to the tray next to the clock, so your shortcut keeps working. Turn off to quit the app with X.",
    ],
    bg: [
      "Работа и след затваряне",
      "Бутонът X скрива Orvale в областта до часовника, така че клавишната ви комбинация продължава да работи. Изключете, за да спирате приложението с X.",
    ],
    ru: [
      "Продолжать работу после закрытия",
      "Кнопка X сворачивает Orvale в область рядом с часами, и сочетание клавиш продолжает работать. Отключите, чтобы кнопка X закрывала приложение.",
    ],
    fr: [
      "Rester actif après fermeture",
      "Le bouton X réduit Orvale dans la zone de notification près de l’horloge, et votre raccourci continue de fonctionner. Désactivez pour quitter l’application avec X.",
    ],
    de: [
      "Nach dem Schließen weiterlaufen",
      "Die X-Schaltfläche blendet Orvale in den Infobereich neben der Uhr aus, damit Ihr Tastenkürzel weiter funktioniert. Ausschalten, um die App mit X zu beenden.",
    ],
    es: [
      "Seguir activo al cerrar",
      "El botón X oculta Orvale en la bandeja junto al reloj, para que tu atajo siga funcionando. Desactívalo para cerrar la aplicación con X.",
    ],
    it: [
      "Resta attivo alla chiusura",
      "Il pulsante X nasconde Orvale nell’area accanto all’orologio, così la scorciatoia continua a funzionare. Disattiva per chiudere l’app con X.",
    ],
    tr: [
      "Kapatınca çalışmaya devam et",
      "X düğmesi Orvale’yi saatin yanındaki bildirim alanına gizler; böylece kısayolunuz çalışmaya devam eder. Uygulamadan X ile çıkmak için kapatın.",
    ],
    el: [
      "Συνέχιση λειτουργίας μετά το κλείσιμο",
      "Το κουμπί X κρύβει το Orvale στην περιοχή ειδοποιήσεων δίπλα στο ρολόι, ώστε η συντόμευσή σας να συνεχίζει να λειτουργεί. Απενεργοποιήστε το για να κλείνει η εφαρμογή με το X.",
    ],
  });
})(ORVA_T);
