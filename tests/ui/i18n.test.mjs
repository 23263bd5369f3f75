// The text tables and the terms of use, loaded the way the page loads them:
// the six scripts in order, in one global scope, with a console that records.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
const ORDER = ["terms.js", "i18n.js", "i18n-more.js", "i18n-setup.js", "i18n-extra.js", "i18n-v05.js"];
const CODES = ["en", "bg", "ru", "fr", "de", "es", "it", "tr", "el"];

const source = (file) => readFileSync(path.join(UI, file), "utf8");

// Runs the scripts in one context; `sources` replaces a file's text by name.
function load(files = ORDER, sources = {}) {
  const logged = [];
  const consoleStub = {};
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    consoleStub[level] = (...args) => logged.push(args);
  }
  const context = vm.createContext({ console: consoleStub });
  for (const file of files) {
    vm.runInContext(sources[file] ?? source(file), context, { filename: file });
  }
  // Plain copies, so deep comparisons do not trip over the other realm's prototypes.
  const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  return {
    langs: plain(context.ORVA_LANGS),
    tables: plain(context.ORVA_T),
    terms: plain(context.ORVA_TERMS),
    logged,
  };
}

// The keys each table file brings, in loading order.
const FILE_KEYS = {
  "i18n.js": [
    "welcome", "signinLead", "signin", "tabHome", "tabHistory", "tabSettings", "homeTitle",
    "search", "clearAll", "today", "yesterday", "meetingLead", "meetingStart", "meetingStop",
    "shortcut", "holdMode", "holdHelp", "languages", "languagesHelp", "saveHistory",
    "saveHistoryHelp", "systemAudio", "systemAudioHelp", "uiLanguage", "uiLanguageHelp", "save",
    "saved", "signout", "copy", "del", "ready", "listening", "transcribing", "meetingRec",
    "meetingSaved", "clipboard", "confirmClear", "empty",
  ],
  "i18n-more.js": [
    "tabMeeting", "tabInsights", "tabDictionary", "tabSnippets", "tabStyle", "tabTransforms",
    "tabScratchpad", "help", "bannerTitle", "bannerLead", "startNow", "past", "noMeetingsToday",
    "recentDictations", "totalWords", "wpm", "dayStreak", "howTitle", "howHold", "howTransform",
    "pastNotes", "summarize", "resummarize", "summarizing", "transcriptTitle", "summaryTitle",
    "noSummary", "noMeetings", "confirmDelete", "wpmLong", "fixesLong", "dictations",
    "meetingsCount", "totalWordsLong", "thisWeek", "minutesSpoken", "appUsage", "longest",
    "cat_personal", "cat_work", "cat_email", "cat_ai", "cat_documents", "cat_other", "addNew",
    "dictTitle", "dictLead", "dictWord", "dictReplace", "snipTitle", "snipLead", "snipEx1",
    "snipEx2", "snipTrigger", "snipText", "emptyList", "styleLead", "st_formal", "st_casual",
    "st_very-casual", "st_excited", "st_formal_d", "st_casual_d", "st_very-casual_d",
    "st_excited_d", "ex_formal", "ex_casual", "ex_very-casual", "ex_excited", "polish",
    "polishHelp", "trTitle", "trLead", "trExamples", "tr1", "tr2", "tr3", "tr4", "tr5", "tr6",
    "trListening", "padHint", "transformShortcut", "transformShortcutHelp", "showOriginal",
  ],
  "i18n-setup.js": [
    "obTitle1", "obMicHelp", "obNext", "obBack", "obTitle2", "obKeyHelp", "obTitle3",
    "obLangHelp", "obTitle4", "obTryHelp", "obTryPlaceholder", "obDone", "obSkip", "obMacNote",
    "obGreat", "microphone", "micHelp", "systemDefault", "testMic", "cleanupLevel",
    "cleanupHelp", "lvl_none", "lvl_light", "lvl_medium", "lvl_high", "sounds", "soundsHelp",
    "launchAtLogin", "launchHelp", "pasteLast", "pasteLastHelp", "rerunSetup", "pendingTitle",
    "pendingLead", "retryNow", "offlineSaved", "offlineMeeting", "recovered",
    "offlineTransform", "termsTitle", "termsLead", "termsAccept", "offline",
  ],
  "i18n-extra.js": [
    "translateTitle", "translateHelp", "translateOff", "translateFailed", "closeTray",
    "closeTrayHelp",
  ],
  "i18n-v05.js": [
    "failedSaved", "play", "like", "groupBtn", "groupName", "groupSave", "ungroup", "all",
    "likedOnly", "muteWhile", "muteWhileHelp", "keepAudio", "keepAudioHelp", "shortcutHelp",
    "reqTitle", "reqWinOs", "reqWinCpu", "reqRam", "reqDisk", "reqWebview", "reqMacOs",
    "reqMacCpu", "reqMacPerm", "reqAll", "reqMic", "reqNet", "reqOffline", "reqMobile",
  ],
};
const ALL_KEYS = Object.values(FILE_KEYS).flat();

// English texts the product fixes word for word.
const ENGLISH = {
  welcome: "Speak. It types.",
  signinLead: "Sign in with your Kestrune account. Your browser opens — check that the code matches and confirm.",
  signin: "Sign in with the browser",
  termsTitle: "Terms of Use",
  termsAccept: "I have read and accept the Terms of Use and the Privacy Policy, and I ask for the service to start immediately.",
  tabHome: "Home",
  tabMeeting: "Notetaker",
  tabInsights: "Insights",
  tabDictionary: "Dictionary",
  tabSnippets: "Snippets",
  tabStyle: "Style",
  tabTransforms: "Transforms",
  tabScratchpad: "Scratchpad",
  tabHistory: "History",
  tabSettings: "Settings",
  help: "Help",
  homeTitle: "Welcome back",
  listening: "Listening…",
  meetingRec: "Recording the meeting…",
  trListening: "Say what to do with the selected text…",
  transcribing: "Transcribing…",
  ready: "Pasted ✓",
  clipboard: "Copied to the clipboard — press Ctrl+V to paste.",
  meetingSaved: "Meeting transcript saved in History.",
  recovered: "A recording saved offline was transcribed — see History.",
  offlineMeeting: "No internet — still recording to your computer.",
  offlineSaved: "No internet — your recording is saved and will be transcribed automatically.",
  offlineTransform: "No internet — rewriting needs a connection.",
  translateFailed: "The translation did not arrive in time, so the original text was pasted.",
  offline: "Offline",
  failedSaved: "Not transcribed — the recording is saved. Press ↻ to try again.",
  confirmClear: "Delete all history on this computer?",
  confirmDelete: "Delete this note?",
  empty: "Your dictations will appear here.",
  emptyList: "Nothing added yet.",
  noMeetings: "Your meeting notes will appear here.",
  noMeetingsToday: "No meetings today",
  pendingTitle: "Waiting for internet",
  pendingLead: "These recordings were saved while you were offline. They are transcribed automatically when the connection is back.",
  retryNow: "Try now",
  saved: "Saved.",
  save: "Save changes",
  meetingStart: "Start recording",
  meetingStop: "Stop and save",
  summarize: "Summarize",
  resummarize: "Summarize again",
  summarizing: "Summarizing…",
  summaryTitle: "Overview",
  transcriptTitle: "Transcript",
  noSummary: "No summary yet.",
  lvl_none: "Verbatim",
  lvl_light: "Light",
  lvl_medium: "Normal",
  lvl_high: "Strong",
  st_formal: "Formal.",
  st_casual: "Casual",
  "st_very-casual": "very casual",
  st_excited: "Excited!",
  st_formal_d: "Caps + full punctuation",
  st_casual_d: "Caps + less punctuation",
  "st_very-casual_d": "No caps + less punctuation",
  st_excited_d: "More exclamations",
  tr1: "Make it shorter",
  tr2: "Translate to English",
  tr3: "Turn into a bullet list",
  tr4: "Make it more polite",
  tr5: "Fix grammar and spelling",
  tr6: "Write a reply to this",
  snipEx2: "“intro email” → Hi, would love to find some time…",
  shortcutHelp: "Default: CapsLock (Caps Lock then no longer turns on capital letters). Other examples: CommandOrControl+Shift+Space, Alt+Space",
  keepAudioHelp: "The sound of each dictation stays on this computer for 30 days, so you can play it back or transcribe it again. Recordings that failed are kept until you delete them.",
  muteWhileHelp: "Music and videos go quiet while you speak and come back when you stop. Not used for meetings.",
  obDone: "Start using Orvale",
  obMacNote: "On Mac, allow Microphone and Accessibility in System Settings → Privacy & Security, so Orvale can paste text.",
  obGreat: "It works!",
  translateOff: "Off — keep my language",
  systemDefault: "System default",
  closeTray: "Keep running when closed",
  closeTrayHelp: "The X button hides Orvale to the tray next to the clock, so your shortcut keeps working. Turn off to quit the app with X.",
  // Labels the settings form, setup and tabs name word for word.
  uiLanguage: "App language",
  microphone: "Microphone",
  testMic: "Test",
  translateTitle: "Translate what I say",
  cleanupLevel: "AI cleanup level",
  shortcut: "Dictation shortcut",
  transformShortcut: "Rewrite shortcut",
  holdMode: "Hold to talk",
  languages: "Languages you speak",
  pasteLast: "Paste last dictation again",
  muteWhile: "Mute the computer while dictating",
  keepAudio: "Keep recordings",
  sounds: "Sounds",
  launchAtLogin: "Start with the computer",
  saveHistory: "Keep history",
  systemAudio: "Computer sound in meetings",
  rerunSetup: "Run the setup again",
  signout: "Sign out of this computer",
  obBack: "Back",
  obSkip: "Skip",
  obNext: "Next",
  obTitle1: "Choose your microphone",
  obMicHelp: "Say something — the bar should move.",
  obTitle2: "Your dictation shortcut",
  obTitle3: "Which languages do you speak?",
  obTitle4: "Try it",
  trExamples: "Try saying",
  groupName: "Group name, e.g. Clients",
  ungroup: "Remove from group",
  all: "All",
  likedOnly: "Liked",
  addNew: "Add new",
  polish: "AI cleanup",
};

// Keys whose text may legitimately read the same as in English in some language
// (a loan word or a shared technical term); any other equal text is an
// untranslated copy.
const SAME_AS_ENGLISH = new Set([
  "tabHome", "tabStyle", "lvl_medium", "st_formal", "offline", "cat_email", "cat_documents",
  "cat_personal", "meetingsCount",
]);

describe("text tables", () => {
  const { langs, tables, logged } = load();

  test("the interface languages, in order, with their native names", () => {
    assert.deepEqual(langs, [
      ["auto", "Auto"],
      ["en", "English"],
      ["bg", "Български"],
      ["ru", "Русский"],
      ["fr", "Français"],
      ["de", "Deutsch"],
      ["es", "Español"],
      ["it", "Italiano"],
      ["tr", "Türkçe"],
      ["el", "Ελληνικά"],
    ]);
    assert.deepEqual(Object.keys(tables).sort(), [...CODES].sort());
  });

  test("every language has exactly the 200 keys of the English table", () => {
    assert.equal(new Set(ALL_KEYS).size, 200);
    const english = Object.keys(tables.en).sort();
    assert.deepEqual(english, [...ALL_KEYS].sort());
    for (const code of CODES) {
      assert.deepEqual(Object.keys(tables[code]).sort(), english, `keys of ${code}`);
    }
  });

  test("each file brings its own keys to every language", () => {
    const expected = new Set();
    for (let i = 1; i < ORDER.length; i++) {
      FILE_KEYS[ORDER[i]].forEach((key) => expected.add(key));
      const partial = load(ORDER.slice(0, i + 1)).tables;
      for (const code of CODES) {
        assert.deepEqual(
          Object.keys(partial[code]).sort(),
          [...expected].sort(),
          `${code} after ${ORDER[i]}`,
        );
      }
    }
  });

  test("a correct set of files reports nothing on the console", () => {
    assert.deepEqual(logged, []);
  });

  test("texts are plain, non-empty and typographic", () => {
    for (const code of CODES) {
      for (const [key, text] of Object.entries(tables[code])) {
        const where = `${code}.${key}: ${text}`;
        assert.equal(typeof text, "string", where);
        assert.ok(text.trim() !== "" && text.trim() === text, `blank or padded: ${where}`);
        assert.ok(!text.includes("<"), `markup: ${where}`);
        assert.ok(!text.includes("..."), `three dots instead of …: ${where}`);
        assert.ok(!text.includes('"'), `straight double quote: ${where}`);
        assert.ok(!text.includes("'"), `straight apostrophe: ${where}`);
      }
    }
  });

  test("the other eight languages are translations, not English copies", () => {
    for (const code of CODES.filter((c) => c !== "en")) {
      const copies = ALL_KEYS.filter(
        (key) => tables[code][key] === tables.en[key] && !SAME_AS_ENGLISH.has(key),
      );
      assert.deepEqual(copies, [], `untranslated in ${code}`);
    }
  });

  test("the later definition of the Notetaker tab wins", () => {
    assert.equal(tables.en.tabMeeting, "Notetaker");
  });

  test("English texts fixed word for word", () => {
    for (const [key, text] of Object.entries(ENGLISH)) {
      assert.equal(tables.en[key], text, key);
    }
  });

  test("English texts described by their content", () => {
    const en = tables.en;
    assert.match(en.termsLead, /Terms of Use/);
    assert.match(en.termsLead, /https:\/\/kestrune\.com\/orvale\/terms/);
    assert.match(en.snipEx1, /^“my email” → \S+@\S+\.\S+$/);
    for (const style of ["formal", "casual", "very-casual", "excited"]) {
      assert.match(en[`ex_${style}`], /anna/i, `ex_${style} addresses the same person`);
    }
    assert.equal(en["ex_very-casual"], en["ex_very-casual"].toLowerCase());
    assert.ok((en.ex_excited.match(/!/g) || []).length > (en.ex_casual.match(/!/g) || []).length);
  });

  test("accelerator names stay untranslated in the shortcut help", () => {
    for (const code of CODES) {
      for (const accelerator of ["CapsLock", "CommandOrControl+Shift+Space", "Alt+Space"]) {
        assert.ok(tables[code].shortcutHelp.includes(accelerator), `${code}: ${accelerator}`);
      }
    }
  });
});

describe("terms of use", () => {
  const { terms } = load(["terms.js"]);

  // Section numbers with the clause numbers under each: [[1, [1, 2, 3]], …].
  function outline(text) {
    const lines = text.split("\n");
    const sections = [];
    for (const line of lines.slice(2)) {
      const clause = line.match(/^(\d+)\.(\d+)\. \S/);
      const section = line.match(/^(\d+)\. \S/);
      if (clause) {
        const current = sections[sections.length - 1];
        assert.ok(current && current[0] === Number(clause[1]), `clause out of place: ${line}`);
        current[1].push(Number(clause[2]));
      } else if (section) {
        sections.push([Number(section[1]), []]);
      } else {
        assert.equal(line, "", `unnumbered text: ${line}`);
      }
    }
    return sections;
  }

  test("version 1.0 in English and Bulgarian", () => {
    assert.equal(terms.version, "1.0");
    assert.deepEqual(Object.keys(terms).sort(), ["bg", "en", "version"]);
  });

  for (const [code, versionLine] of [
    ["en", "Terms of Use, version 1.0"],
    ["bg", "Общи условия за ползване, версия 1.0"],
  ]) {
    test(`${code}: title line, version line and twenty numbered sections`, () => {
      const text = terms[code];
      const lines = text.split("\n");
      assert.equal(lines[0], "ORVALE");
      assert.equal(lines[1], versionLine);
      const sections = outline(text);
      assert.deepEqual(sections.map(([n]) => n), Array.from({ length: 20 }, (_, i) => i + 1));
      for (const [n, clauses] of sections) {
        assert.ok(clauses.length > 0, `section ${n} has no clauses`);
        assert.deepEqual(clauses, clauses.map((_, i) => i + 1), `clauses of section ${n}`);
      }
      assert.ok(!text.includes("<") && !text.includes("..."));
    });
  }

  test("the Bulgarian text has the same sections and clauses as the English one", () => {
    assert.deepEqual(outline(terms.bg), outline(terms.en));
  });
});

describe("setup list length check", () => {
  const original = source("i18n-setup.js");
  // The first German list in the file is the one that follows the key list.
  const cases = [
    { name: "one text too many", edit: (s) => s.replace("de: [", 'de: ["extra",'), length: 40 },
    { name: "one text missing", edit: (s) => s.replace(/de: \[\s*"[^"]*",/, "de: ["), length: 38 },
  ];

  for (const { name, edit, length } of cases) {
    test(name, () => {
      const broken = edit(original);
      assert.notEqual(broken, original);
      const { tables, logged } = load(ORDER, { "i18n-setup.js": broken });

      assert.deepEqual(logged, [["i18n-setup length", "de", length]]);
      // No German setup text lands under a shifted key; lookups fall back to English.
      for (const key of FILE_KEYS["i18n-setup.js"].slice(0, 39)) {
        assert.equal(tables.de[key], undefined, key);
      }
      // The blocks after the list and the other languages are untouched.
      assert.equal(tables.de.termsTitle, "Nutzungsbedingungen");
      assert.equal(tables.de.offline, "Offline");
      assert.equal(tables.fr.obTitle1, "Choisissez votre micro");
      assert.equal(tables.en.obTitle1, "Choose your microphone");
    });
  }
});
