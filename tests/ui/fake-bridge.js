// A stand-in for the desktop shell's window.orvale, injected before the page's scripts.
// It records every invoke, answers from a small in-memory core, and lets a test hold
// an answer, fail a command or emit an event.
/* eslint-disable no-unused-vars */
function installFakeBridge(config) {
  'use strict';
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const defaults = {
    shortcut: 'CapsLock', transform_shortcut: 'CommandOrControl+Alt+Space', hold_to_talk: true,
    languages: ['bg', 'en'], save_history: true, meeting_system_audio: true, ui_language: 'en',
    polish: true, theme: 'light',
    styles: { ai: 'casual', documents: 'formal', email: 'formal', other: 'casual', personal: 'very-casual', work: 'casual' },
    cleanup: 'medium', translate_to: '', mic: '', sounds: true, launch_at_login: true, close_to_tray: true,
    tray_hint_shown: false, onboarded: true, paste_last_shortcut: 'CommandOrControl+Alt+V',
    terms_accepted: '1.0', mute_while_dictating: true, keep_audio: true, settings_rev: 2,
  };
  const db = {
    state: Object.assign({ signedIn: true, online: true, version: '0.5.1', installerLanguage: '', os: 'linux' }, clone(config.state)),
    history: clone(config.history) || [],
    entries: Object.assign({ dictionary: [], snippets: [] }, clone(config.entries)),
    pending: clone(config.pending) || [],
    scratchpad: config.scratchpad || '',
    mics: clone(config.mics) || [],
    stats: clone(config.stats) || null,
    nextId: 1000,
  };
  db.state.settings = Object.assign({}, defaults, clone(config.settings));
  if (config.settingsReplace) db.state.settings = clone(config.settingsReplace);

  const newest = (a, b) => b.created - a.created;
  const core = {
    get_state: () => db.state,
    save_settings: (a) => { db.state.settings = a.settings; return null; },
    accept_terms: (a) => { db.state.settings.terms_accepted = a.version; return null; },
    login: () => 'ABCD-EFGH',
    logout: () => { db.state.signedIn = false; return null; },
    stats: () => db.stats || {
      categories: {}, count: 0, fixes: 0, heat: new Array(182).fill(0), longest: 0, meetings: 0,
      minutes: 0, streak: 0, today: Math.floor(Date.now() / 86400000), week: 0, words: 0, wpm: 0,
    },
    history: (a) => db.history
      .filter((r) => !a.query || (r.text || '').toLowerCase().includes(a.query.toLowerCase()))
      .filter((r) => !a.kind || r.kind === a.kind)
      .filter((r) => a.liked !== true || r.liked)
      .filter((r) => !a.group || r.group === a.group)
      .sort(newest).slice(0, 300),
    history_audio: (a) => {
      const r = db.history.find((x) => x.id === a.id);
      if (!r || !r.audio) throw 'The recording is no longer on this computer.';
      return r.audioUrl || 'data:audio/wav;base64,UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=';
    },
    retry_history: (a) => {
      const r = db.history.find((x) => x.id === a.id);
      r.failed = false; r.text = 'Retried text'; r.raw = 'Retried text';
      return r.text;
    },
    delete_history: (a) => { db.history = db.history.filter((r) => r.id !== a.id); return null; },
    clear_history: () => { db.history = []; return null; },
    set_liked: (a) => { const r = db.history.find((x) => x.id === a.id); if (r) r.liked = a.liked; return null; },
    groups: () => {
      const last = {};
      for (const r of db.history) if (r.group) last[r.group] = Math.max(last[r.group] || 0, r.created);
      return Object.keys(last).sort((x, y) => last[y] - last[x]);
    },
    set_group: (a) => {
      const r = db.history.find((x) => x.id === a.id);
      if (r) r.group = Array.from(a.group.trim()).slice(0, 40).join('');
      return null;
    },
    copy_text: () => null,
    summarize: (a) => {
      const r = db.history.find((x) => x.id === a.id);
      r.summary = '## Summary\nA new summary';
      return r.summary;
    },
    meeting_start: () => null,
    meeting_stop: () => null,
    entries: (a) => db.entries[a.kind === 'snippets' ? 'snippets' : 'dictionary'].slice().sort(newest),
    save_entry: (a) => {
      const list = db.entries[a.kind === 'snippets' ? 'snippets' : 'dictionary'];
      const phrase = a.entry.phrase.trim();
      const replacement = (a.entry.replacement || '').trim();
      if (!phrase) throw 'Invalid entry.';
      if (a.kind === 'snippets' && !replacement) throw 'A snippet needs text.';
      const i = list.findIndex((e) => e.phrase === phrase);
      if (i >= 0) list.splice(i, 1);
      list.push({ id: db.nextId++, phrase, replacement, created: Date.now() + db.nextId });
      return null;
    },
    delete_entry: (a) => {
      const k = a.kind === 'snippets' ? 'snippets' : 'dictionary';
      db.entries[k] = db.entries[k].filter((e) => e.id !== a.id);
      return null;
    },
    scratchpad: () => db.scratchpad,
    save_scratchpad: (a) => { db.scratchpad = a.text; return null; },
    microphones: () => db.mics,
    mic_test_start: () => null,
    mic_test_stop: () => null,
    pending_list: () => db.pending,
    pending_delete: (a) => { db.pending = db.pending.filter((p) => p.id !== a.id); return null; },
    pending_retry: () => null,
    open_url: () => null,
  };

  const calls = [];
  const held = [];
  const listeners = {};
  const overrides = Object.assign({}, clone(config.responders));

  function answer(name, args) {
    const r = Object.prototype.hasOwnProperty.call(overrides, name) ? overrides[name] : core[name];
    if (r === undefined) return Promise.reject('Unknown command: ' + name);
    if (r && typeof r === 'object' && r.__hold) {
      return new Promise((resolve, reject) => held.push({ name, args, resolve, reject }));
    }
    if (r && typeof r === 'object' && '__error' in r) return Promise.reject(r.__error);
    if (typeof r !== 'function') return Promise.resolve(clone(r));
    try {
      return Promise.resolve(clone(r(args)));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  window.__bridge = {
    db, calls, held, listeners, overrides,
    emit(name, payload) {
      for (const h of (listeners[name] || []).slice()) h(clone(payload));
    },
    // Settle the oldest held call of a command.
    release(name, value) {
      const i = held.findIndex((h) => h.name === name);
      if (i < 0) throw new Error('no held call of ' + name);
      held.splice(i, 1)[0].resolve(clone(value));
    },
    fail(name, text) {
      const i = held.findIndex((h) => h.name === name);
      if (i < 0) throw new Error('no held call of ' + name);
      held.splice(i, 1)[0].reject(text);
    },
    named(name) { return calls.filter((c) => c.name === name); },
  };

  window.orvale = {
    invoke(name, args) {
      calls.push({ name, args: clone(args === undefined ? null : args) });
      return answer(name, args || {});
    },
    listen(name, handler) {
      (listeners[name] = listeners[name] || []).push(handler);
      return () => {
        const list = listeners[name] || [];
        const i = list.indexOf(handler);
        if (i >= 0) list.splice(i, 1);
      };
    },
  };
}
