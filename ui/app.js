'use strict';
// Main window logic. The core is reached only through window.orvale (invoke/listen);
// every text from the core or the user goes into the page as text, never as markup.

/* ---------- page state (nothing here outlives a reload) ---------- */

let state = null;              // last get_state answer
let lang = 'en';
let L = {};
let meeting = false;           // a meeting recording is running
let recordingLive = false;     // some recording is known to run (from status events)
let selectedMeeting = null;
let styleCat = 'personal';
let histFilter = { liked: false, group: '' };
let player = null;
let loginPending = false;      // a sign-in poll is waiting for the browser
let micTesting = false;        // the Settings microphone test
let setupStep = 1;
let setupLangs = [];
let padTimer = null;
let padSaving = Promise.resolve();

const TABLES = (typeof ORVA_T !== 'undefined' && ORVA_T) || {};
const LANGS = (typeof ORVA_LANGS !== 'undefined' && ORVA_LANGS) || [['auto', 'Auto'], ['en', 'English']];
const TERMS = (typeof ORVA_TERMS !== 'undefined' && ORVA_TERMS) || { version: '1.0', en: '', bg: '' };
const SITE = 'https://kestrune.com';
const SIGNIN_FAILED = 'Sign-in was not completed. Try again.';

const TRANSLATE_TARGETS = [
  ['en', 'English'], ['bg', 'Български'], ['ru', 'Русский'], ['fr', 'Français'], ['de', 'Deutsch'],
  ['es', 'Español'], ['it', 'Italiano'], ['tr', 'Türkçe'], ['el', 'Ελληνικά'], ['ro', 'Română'],
  ['pl', 'Polski'], ['nl', 'Nederlands'], ['pt', 'Português'], ['uk', 'Українська'], ['zh', '中文'],
  ['ja', '日本語'], ['ar', 'العربية'],
];
const SPEECH_LANGS = [
  ['bg', 'Български'], ['en', 'English'], ['ru', 'Русский'], ['de', 'Deutsch'], ['fr', 'Français'],
  ['es', 'Español'], ['it', 'Italiano'], ['tr', 'Türkçe'], ['el', 'Ελληνικά'], ['ro', 'Română'],
  ['pl', 'Polski'], ['uk', 'Українська'], ['sr', 'Српски'], ['nl', 'Nederlands'], ['pt', 'Português'],
];
const CATEGORIES = ['personal', 'work', 'email', 'ai', 'documents', 'other'];
const STYLES = ['formal', 'casual', 'very-casual', 'excited'];
const CATEGORY_ICONS = { ai: '🤖', work: '💼', personal: '💬', email: '✉', documents: '📄', other: '∞' };
const TAB_LOADERS = {
  meeting: () => loadMeetings(),
  insights: () => loadInsights(),
  dictionary: () => loadEntries('dictionary'),
  snippets: () => loadEntries('snippets'),
  style: () => renderStyle(),
  transforms: () => loadTransforms(),
  scratchpad: () => loadPad(),
  history: async () => { await renderFilters(); await renderList($('historyList'), $('search').value, ''); },
};

/* ---------- bridge ---------- */

function invoke(name, args) {
  return window.orvale.invoke(name, args || {});
}

function listen(name, handler) {
  return window.orvale.listen(name, handler);
}

// The rejection of a command is its error text; anything else is a page fault.
function errText(e) {
  if (typeof e === 'string') return e;
  return (e && e.message) || String(e);
}

// Logs a failure the user is not shown: a command's rejection (its error text) or a
// fault of the page itself, which must not vanish without a trace.
function logFailure(e) {
  if (typeof e === 'string') console.error('Orvale: a command failed: ' + e);
  else console.error('Orvale: page fault: ' + ((e && e.stack) || String(e)));
}

// For work whose failure is not shown to the user.
function quiet(promise) {
  Promise.resolve(promise).catch(logFailure);
}

function saveSettingsCopy() {
  return invoke('save_settings', { settings: state.settings });
}

/* ---------- utilities ---------- */

function $(id) { return document.getElementById(id); }

function el(tag, props, children) {
  const node = document.createElement(tag);
  if (props) {
    for (const [k, v] of Object.entries(props)) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'text') node.textContent = v;
      else if (k === 'className') node.className = v;
      else if (k === 'onclick') node.addEventListener('click', (e) => quiet(v(e)));
      else if (k in node && typeof v !== 'string') node[k] = v;
      else node.setAttribute(k, v === true ? '' : v);
    }
  }
  for (const c of children || []) if (c) node.append(c);
  return node;
}

function show(id, visible) {
  const node = typeof id === 'string' ? $(id) : id;
  node.classList.toggle('hidden', !visible);
}

function t(key) {
  if (Object.prototype.hasOwnProperty.call(L, key)) return L[key];
  const en = TABLES.en || {};
  if (Object.prototype.hasOwnProperty.call(en, key)) return en[key];
  return key;
}

function esc(text) {
  return String(text ?? '')
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function fmt(n) {
  return new Intl.NumberFormat(lang).format(n || 0);
}

function isMac() {
  return /^Mac/.test(navigator.platform || '');
}

function prettyShortcut(acc) {
  if (!acc) return '';
  const mac = isMac();
  return acc.replace('CommandOrControl', mac ? '⌘' : 'Ctrl')
    .replace('Super', mac ? '⌘' : 'Win')
    .split('+').join(' + ');
}

function timeOf(ms) {
  return new Date(ms).toLocaleTimeString(lang, { hour: '2-digit', minute: '2-digit' });
}

function localMidnight(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

function dayLabel(ms) {
  const d = new Date(ms);
  const days = Math.round((localMidnight(new Date()) - localMidnight(d)) / 86400000);
  if (days === 0) return t('today');
  if (days === 1) return t('yesterday');
  return d.toLocaleDateString(lang, { weekday: 'long', day: 'numeric', month: 'long' });
}

function isToday(ms) {
  return localMidnight(new Date(ms)).getTime() === localMidnight(new Date()).getTime();
}

function cut(text, n) {
  const chars = Array.from(text || '');
  return chars.length > n ? chars.slice(0, n).join('') + '…' : chars.join('');
}

/* ---------- recording state carried by `status` ---------- */

// One status channel carries the live recording and background work (paste-last,
// recovered queue entries, the sign-in poll). Only these statuses end a recording.
function endsRecording(s) {
  switch (s.state) {
    case 'transcribing':
    case 'idle':
      return true;
    case 'offline':
      return s.message === 'saved';
    case 'done':
      return s.message === 'meeting';
    case 'error':
      return s.message !== 'translate_failed' && s.message !== SIGNIN_FAILED;
    default:
      return false;
  }
}

function startsMeeting(s) {
  return s.message === 'meeting' && (s.state === 'listening' || s.state === 'offline');
}

function statusLine(s) {
  const m = s.message;
  switch (s.state) {
    case 'listening': return t(m === 'meeting' ? 'meetingRec' : m === 'transform' ? 'trListening' : 'listening');
    case 'transcribing': return t('transcribing');
    case 'done':
      if (m === 'clipboard') return t('clipboard');
      if (m === 'meeting') return t('meetingSaved');
      if (m === 'recovered') return t('recovered');
      return t('ready');
    case 'offline': return t(m === 'meeting' ? 'offlineMeeting' : 'offlineSaved');
    case 'error':
      if (m === 'offline') return t('offlineTransform');
      if (m === 'translate_failed') return t('translateFailed');
      return m;
    default: return '';
  }
}

function onStatus(s) {
  s = s || {};
  if (s.state === 'listening' || startsMeeting(s)) recordingLive = true;
  else if (endsRecording(s)) recordingLive = false;

  const cls = s.state === 'transcribing' ? 'transcribing' : recordingLive ? 'listening' : '';
  const mic = $('mic');
  mic.classList.remove('listening', 'transcribing');
  if (cls) mic.classList.add(cls);
  if (cls !== 'listening') for (const bar of mic.children) bar.style.height = '';

  $('statusText').textContent = statusLine(s);

  if (s.state === 'listening' && !s.message) {
    $('live').textContent = '';
    show('live', true);
  }

  if (s.state === 'error' && loginPending) {
    loginPending = false;
    show('loginCode', false);
    $('loginMsg').textContent = s.message;
    show('loginMsg', true);
    $('loginBtn').disabled = false;
  }

  if (s.state === 'signed_out') quiet(load());

  if (startsMeeting(s)) setMeeting(true);
  else if (meeting && s.state !== 'transcribing' && endsRecording(s)) setMeeting(false);
}

function onLevel(level) {
  const v = Number(level) || 0;
  const bars = $('mic').children;
  for (let i = 0; i < bars.length; i++) {
    const h = Math.max(8, Math.round(8 + v * 36 * (1 - Math.abs(i - 2) / 3.5)));
    bars[i].style.height = h + 'px';
  }
}

function onTranscript(text) {
  $(meeting ? 'meetingLiveBox' : 'live').textContent = text ?? '';
}

function onMicLevel(level) {
  const w = Math.round((Number(level) || 0) * 100) + '%';
  $('obMeter').style.width = w;
  $('setMeter').style.width = w;
}

/* ---------- gate sequence ---------- */

function pickLanguage(uiLanguage, installerLanguage) {
  let code;
  if (uiLanguage && uiLanguage !== 'auto') code = uiLanguage;
  else if (installerLanguage) code = installerLanguage;
  else code = (navigator.language || '').slice(0, 2) || 'en';
  return Object.prototype.hasOwnProperty.call(TABLES, code) ? code : 'en';
}

function applyTexts(code) {
  lang = code;
  L = TABLES[code] || {};
  document.documentElement.lang = code;
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll('[data-t-placeholder]')) node.placeholder = t(node.dataset.tPlaceholder);
  $('meetingBtn').textContent = t(meeting ? 'meetingStop' : 'meetingStart');
}

function applyTheme(theme) {
  document.documentElement.dataset.theme = theme === 'dark' ? 'dark' : 'light';
}

async function load() {
  state = await invoke('get_state');
  const s = state.settings;
  applyTheme(s.theme);
  applyTexts(pickLanguage(s.ui_language, state.installerLanguage));
  $('setUiLanguage').value = s.ui_language || 'auto';

  const firstRun = !s.ui_language && !state.installerLanguage;
  show('langPick', firstRun);
  if (firstRun) {
    for (const id of ['signin', 'terms', 'setup', 'app']) show(id, false);
    return;
  }
  show('signin', !state.signedIn);
  show('app', state.signedIn);
  for (const node of document.querySelectorAll('.mac-only')) show(node, state.os === 'macos');

  if (state.signedIn && s.terms_accepted !== TERMS.version) {
    openTerms();
    return;
  }
  show('terms', false);
  if (state.signedIn && !s.onboarded) {
    await openSetup();
    return;
  }
  show('setup', false);
  fillForm();
  if (state.signedIn) await refresh();
}

async function pickFirstLanguage(code) {
  state.settings.ui_language = code;
  try {
    await saveSettingsCopy();
  } catch (e) {
    alert(errText(e));
  }
  await load();
}

async function startLogin() {
  const btn = $('loginBtn');
  btn.disabled = true;
  show('loginMsg', false);
  try {
    const code = await invoke('login');
    $('loginCode').textContent = code;
    show('loginCode', true);
    loginPending = true;
  } catch (e) {
    alert(errText(e));
    btn.disabled = false;
  }
}

function onSignedIn() {
  loginPending = false;
  show('loginCode', false);
  show('loginMsg', false);
  $('loginBtn').disabled = false;
  quiet(load());
}

function openTerms() {
  for (const id of ['app', 'signin', 'setup']) show(id, false);
  show('terms', true);
  $('termsText').textContent = (lang === 'bg' ? TERMS.bg : TERMS.en) || '';
  $('termsCheck').checked = false;
  $('termsBtn').disabled = true;
}

async function acceptTerms() {
  const btn = $('termsBtn');
  btn.disabled = true;
  try {
    await invoke('accept_terms', { version: TERMS.version, language: lang });
  } catch (e) {
    alert(errText(e));
    btn.disabled = false;
    return;
  }
  await load();
}

/* ---------- shell ---------- */

function go(tab) {
  for (const btn of document.querySelectorAll('.nav-btn[data-tab]')) {
    btn.classList.toggle('active', btn.dataset.tab === tab);
  }
  for (const sec of document.querySelectorAll('.tab')) show(sec, sec.id === 'tab-' + tab);
  const loader = TAB_LOADERS[tab];
  if (loader) quiet(loader());
}

function toggleTheme() {
  state.settings.theme = state.settings.theme === 'dark' ? 'light' : 'dark';
  applyTheme(state.settings.theme);
  quiet(saveSettingsCopy());
}

function openHelp() {
  const url = SITE + '/orvale/help' + (lang === 'bg' ? '?lang=bg' : '');
  invoke('open_url', { url }).catch((e) => alert(errText(e)));
}

/* ---------- Home ---------- */

async function refresh() {
  quiet(refreshPending());
  const st = await invoke('stats');
  $('stStreak').textContent = String(st.streak ?? 0);
  const words = st.words || 0;
  $('stWords').textContent = words >= 10000 ? (words / 1000).toFixed(1) + 'K' : fmt(words);
  $('stWpm').textContent = st.wpm ? String(st.wpm) : '—';

  const meetings = (await invoke('history', { query: '', kind: 'meeting' })).filter((m) => isToday(m.created));
  const box = $('homeMeetings');
  box.replaceChildren();
  if (!meetings.length) box.append(el('div', { className: 'muted', text: t('noMeetingsToday') }));
  for (const m of meetings) {
    box.append(el('button', { className: 'home-meeting', 'data-meeting': String(m.id) }, [
      el('span', { className: 'badge', text: '◉' }),
      el('span', { className: 'hm-text' }, [
        el('b', { text: meetingTitle(m) }),
        el('small', { text: timeOf(m.created) }),
      ]),
    ]));
  }
  await renderList($('homeList'), '', 'dictation', 15);
}

async function refreshPending() {
  const items = await invoke('pending_list');
  const list = $('pendingList');
  list.replaceChildren();
  show('pendingBox', items.length > 0);
  for (const it of items) {
    const what = it.kind === 'meeting' ? '◉ ' + t('tabMeeting') : '🎙';
    const when = new Date(it.created).toLocaleString(lang);
    const secs = Math.max(1, Math.round(it.seconds || 0));
    list.append(el('div', { className: 'pending-item' }, [
      el('span', { text: `${what} · ${when} · ${secs} s` }),
      el('button', {
        className: 'link red', text: t('del'),
        onclick: async () => {
          if (!confirm(t('confirmDelete'))) return;
          await invoke('pending_delete', { id: it.id });
          await refreshPending();
        },
      }),
    ]));
  }
}

function onTranslateChange(value) {
  state.settings.translate_to = value;
  $('homeTranslate').value = value;
  $('setTranslate').value = value;
  quiet(saveSettingsCopy());
}

/* ---------- lists (Home, History, Transforms) ---------- */

function tagLine(item) {
  const parts = [];
  if (item.kind === 'meeting') parts.push('◉ ' + t('tabMeeting'));
  else if (item.kind === 'transform') parts.push('✦ ' + t('tabTransforms'));
  else if (item.app) parts.push(item.app);
  if (item.group) parts.push('📁 ' + item.group);
  return parts.join(' · ');
}

// Two overlapping sheets, drawn: the usual copy symbol is missing from the fonts of
// many desktops.
function copyIcon() {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', 'copy-icon');
  for (const d of ['M6 5.5h6.5a1 1 0 0 1 1 1V13a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V6.5a1 1 0 0 1 1-1z',
    'M10.5 3.5V3a1 1 0 0 0-1-1H3a1 1 0 0 0-1 1v6.5a1 1 0 0 0 1 1h.5']) {
    const path = document.createElementNS(ns, 'path');
    path.setAttribute('d', d);
    path.setAttribute('fill', 'none');
    path.setAttribute('stroke', 'currentColor');
    path.setAttribute('stroke-width', '1.4');
    path.setAttribute('stroke-linejoin', 'round');
    svg.append(path);
  }
  return svg;
}

function actionButton(symbol, key, onclick) {
  return el('button', { className: 'act', text: symbol, title: t(key), 'aria-label': t(key), 'data-key': key, onclick });
}

async function renderList(target, query, kind, limit = 300) {
  const seq = (target._seq = (target._seq || 0) + 1);
  const isHistory = target.id === 'historyList';
  const f = isHistory ? histFilter : { liked: false, group: '' };
  const rows = (await invoke('history', { query, kind, liked: f.liked, group: f.group })).slice(0, limit);
  if (seq !== target._seq) return; // a newer render owns the list

  const redraw = async () => {
    quiet(refresh());
    if (isHistory) {
      await renderFilters();
      await renderList(target, $('search').value, kind, limit);
    } else if (target.id !== 'homeList') {
      await renderList(target, query, kind, limit);
    }
  };

  target.replaceChildren();
  if (!rows.length) {
    target.append(el('div', { className: 'empty', text: t('empty') }));
    return;
  }
  let day = null;
  let group = null;
  for (const item of rows) {
    const label = dayLabel(item.created);
    if (label !== day) {
      day = label;
      target.append(el('div', { className: 'day', text: label }));
      group = el('div', { className: 'group' });
      target.append(group);
    }
    group.append(listRow(item, target, redraw));
  }
}

function listRow(item, target, redraw) {
  let shown = 'text';
  const textEl = el('div', { className: 'row-text' });
  const setText = () => {
    textEl.textContent = item.failed ? '⚠ ' + t('failedSaved') : item[shown];
  };
  setText();
  const tags = tagLine(item);
  const body = el('div', { className: 'row-body' }, [textEl, tags && el('div', { className: 'tags', text: tags })]);
  const actions = el('div', { className: 'actions' });
  const row = el('div', { className: 'row-item' + (item.failed ? ' failed' : ''), 'data-id': String(item.id) }, [
    el('div', { className: 'row-time', text: timeOf(item.created) }), body, actions,
  ]);

  if (item.audio) {
    const btn = actionButton('▶', 'play', () => playRecording(item.id, btn));
    actions.append(btn);
  }
  if (item.failed) {
    const btn = actionButton('↻', 'retryNow', async () => {
      btn.disabled = true;
      btn.textContent = '…';
      try {
        await invoke('retry_history', { id: item.id });
      } catch (e) {
        btn.disabled = false;
        btn.textContent = '↻';
        const msg = errText(e);
        alert(msg === 'offline' ? t('offline') : msg);
        return;
      }
      await redraw();
    });
    actions.append(btn);
  } else {
    const btn = actionButton('', 'copy', () => {
      quiet(invoke('copy_text', { text: item[shown] }));
      btn.textContent = '✓';
      btn.classList.add('ok');
      setTimeout(() => { btn.replaceChildren(copyIcon()); btn.classList.remove('ok'); }, 1200);
    });
    btn.append(copyIcon());
    actions.append(btn);
  }
  const like = actionButton(item.liked ? '♥' : '♡', 'like', async () => {
    item.liked = !item.liked;
    like.textContent = item.liked ? '♥' : '♡';
    like.classList.toggle('liked', item.liked);
    await invoke('set_liked', { id: item.id, liked: item.liked });
    if (target.id === 'historyList' && histFilter.liked) await redraw();
  });
  like.classList.toggle('liked', !!item.liked);
  actions.append(like);
  actions.append(actionButton('📁', 'groupBtn', () => quiet(groupPicker(row, item, redraw))));
  if (!item.failed && item.raw && item.raw !== item.text && item.kind === 'dictation') {
    actions.append(actionButton('↺', 'showOriginal', () => {
      shown = shown === 'text' ? 'raw' : 'text';
      setText();
    }));
  }
  actions.append(actionButton('🗑', 'del', async () => {
    await invoke('delete_history', { id: item.id });
    await redraw();
  }));
  return row;
}

async function playRecording(id, btn) {
  if (player && player.rowId === id && !player.paused) {
    player.pause();
    return;
  }
  if (player) player.pause();
  let url;
  try {
    url = await invoke('history_audio', { id });
  } catch (e) {
    alert(errText(e));
    return;
  }
  const audio = new Audio(url);
  audio.rowId = id;
  player = audio;
  audio.addEventListener('play', () => { btn.textContent = '❚❚'; });
  audio.addEventListener('pause', () => { btn.textContent = '▶'; });
  audio.addEventListener('ended', () => { btn.textContent = '▶'; });
  audio.play().catch((e) => {
    btn.textContent = '▶';
    alert(errText(e));
  });
}

function closeGroupBox() {
  for (const box of document.querySelectorAll('.group-box')) box.remove();
}

async function groupPicker(row, item, redraw) {
  closeGroupBox();
  const names = await invoke('groups');
  const listId = 'groupSuggest';
  const input = el('input', {
    className: 'field', maxlength: '40', placeholder: t('groupName'), value: item.group || '', list: listId,
  });
  const save = async (name) => {
    await invoke('set_group', { id: item.id, group: name });
    closeGroupBox();
    await redraw();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); quiet(save(input.value)); }
    if (e.key === 'Escape') { e.preventDefault(); closeGroupBox(); }
  });
  const box = el('div', { className: 'group-box' }, [
    el('datalist', { id: listId }, names.map((n) => el('option', { value: n }))),
    input,
    el('div', { className: 'chips' }, names.slice(0, 8).map((n) =>
      el('button', { className: 'chip', text: n, onclick: () => quiet(save(n)) }))),
    el('div', { className: 'group-actions' }, [
      el('button', { className: 'btn small dark', text: t('groupSave'), onclick: () => quiet(save(input.value)) }),
      item.group && el('button', { className: 'link', text: t('ungroup'), onclick: () => quiet(save('')) }),
    ]),
  ]);
  row.after(box);
  input.focus();
}

async function renderFilters() {
  const names = await invoke('groups');
  if (histFilter.group && !names.includes(histFilter.group)) histFilter.group = '';
  drawFilterChips(names);
}

function drawFilterChips(names) {
  const box = $('historyFilters');
  const choose = (f) => {
    histFilter = f;
    drawFilterChips(names);
    quiet(renderList($('historyList'), $('search').value, ''));
  };
  const chip = (text, on, onclick) => el('button', { className: 'chip' + (on ? ' on' : ''), text, onclick });
  box.replaceChildren(
    chip(t('all'), !histFilter.liked && !histFilter.group, () => choose({ liked: false, group: '' })),
    chip('♥ ' + t('likedOnly'), histFilter.liked, () => choose({ liked: !histFilter.liked, group: histFilter.group })),
    ...names.map((n) => chip('📁 ' + n, histFilter.group === n,
      () => choose({ liked: histFilter.liked, group: histFilter.group === n ? '' : n }))),
  );
}

async function clearHistory() {
  if (!confirm(t('confirmClear'))) return;
  await invoke('clear_history');
  await refresh();
  go('history');
}

function loadTransforms() {
  $('trExampleChips').replaceChildren(...[1, 2, 3, 4, 5, 6].map((i) =>
    el('span', { className: 'chip', text: '“' + t('tr' + i) + '”' })));
  return renderList($('transformList'), '', 'transform', 30);
}

/* ---------- Settings form ---------- */

function fillTranslate(value) {
  for (const id of ['setTranslate', 'homeTranslate']) {
    const sel = $(id);
    sel.replaceChildren(
      el('option', { value: '', text: t('translateOff') }),
      ...TRANSLATE_TARGETS.map(([code, name]) => el('option', { value: code, text: '→ ' + name })),
    );
    sel.value = value || '';
  }
}

async function fillMics(select, saved) {
  let names = [];
  try {
    names = await invoke('microphones');
  } catch (e) {
    logFailure(e);
    names = [];
  }
  select.replaceChildren(
    el('option', { value: '', text: t('systemDefault') }),
    ...names.map((n) => el('option', { value: n, text: n })),
  );
  select.value = names.includes(saved) ? saved : '';
}

function setShortcutLabels(s) {
  $('shortcutLabel').textContent = prettyShortcut(s.shortcut);
  $('transformLabel').textContent = prettyShortcut(s.transform_shortcut);
  $('transformLabel2').textContent = prettyShortcut(s.transform_shortcut);
}

function fillForm() {
  const s = state.settings;
  quiet(fillMics($('setMic'), s.mic));
  fillTranslate(s.translate_to || '');
  $('setCleanup').value = s.cleanup || 'medium';
  $('setShortcut').value = s.shortcut || '';
  $('setTransformShortcut').value = s.transform_shortcut || '';
  $('setHold').checked = !!s.hold_to_talk;
  $('setLanguages').value = (s.languages || []).join(', ');
  $('setPasteLast').value = s.paste_last_shortcut || '';
  $('setMute').checked = s.mute_while_dictating !== false;
  $('setKeepAudio').checked = s.keep_audio !== false;
  $('setSounds').checked = !!s.sounds;
  $('setLaunch').checked = !!s.launch_at_login;
  $('setCloseTray').checked = s.close_to_tray !== false;
  $('setHistory').checked = !!s.save_history;
  $('setSystem').checked = !!s.meeting_system_audio;
  $('setPolish').checked = !!s.polish;
  setShortcutLabels(s);
  $('version').textContent = 'Orvale ' + (state.version || '');
}

function parseLanguages(text) {
  return (text || '').split(/[\s,]+/)
    .map((p) => p.trim().toLowerCase())
    .filter((p) => /^[a-z]{2,3}$/.test(p));
}

function formRecord() {
  const cleanup = $('setCleanup').value;
  return {
    ...state.settings,
    ui_language: $('setUiLanguage').value,
    mic: $('setMic').value,
    translate_to: $('setTranslate').value,
    cleanup,
    polish: cleanup !== 'none',
    shortcut: $('setShortcut').value.trim(),
    transform_shortcut: $('setTransformShortcut').value.trim(),
    hold_to_talk: $('setHold').checked,
    languages: parseLanguages($('setLanguages').value),
    paste_last_shortcut: $('setPasteLast').value.trim(),
    mute_while_dictating: $('setMute').checked,
    keep_audio: $('setKeepAudio').checked,
    sounds: $('setSounds').checked,
    launch_at_login: $('setLaunch').checked,
    close_to_tray: $('setCloseTray').checked,
    save_history: $('setHistory').checked,
    meeting_system_audio: $('setSystem').checked,
  };
}

async function saveSettings() {
  const msg = $('settingsMsg');
  try {
    await invoke('save_settings', { settings: formRecord() });
  } catch (e) {
    msg.textContent = ' ' + errText(e);
    return;
  }
  msg.textContent = ' ' + t('saved');
  await load();
}

async function toggleMicTest() {
  if (micTesting) {
    stopSettingsMicTest();
    return;
  }
  micTesting = true;
  show('micTestRow', true);
  try {
    await invoke('mic_test_start', { mic: $('setMic').value });
  } catch (e) {
    // A failed start leaves no test running in the core; don't pretend one runs.
    micTesting = false;
    show('micTestRow', false);
    alert(errText(e));
  }
}

function stopSettingsMicTest() {
  micTesting = false;
  show('micTestRow', false);
  quiet(invoke('mic_test_stop'));
}

async function logout() {
  await invoke('logout');
  await load();
}

/* ---------- first-run setup ---------- */

function setupVisible() {
  return !$('setup').classList.contains('hidden');
}

async function openSetup() {
  for (const id of ['app', 'signin', 'terms']) show(id, false);
  show('setup', true);
  if (micTesting) { micTesting = false; show('micTestRow', false); }
  const s = state.settings;
  await fillMics($('obMic'), s.mic);
  $('obShortcut').value = s.shortcut || '';
  $('obHold').checked = !!s.hold_to_talk;
  $('obKey').textContent = prettyShortcut(s.shortcut);
  setupLangs = [...(s.languages || [])];
  drawSetupLangs();
  showStep(1);
}

function drawSetupLangs() {
  $('obLangs').replaceChildren(...SPEECH_LANGS.map(([code, name]) => {
    const chip = el('button', { className: 'chip' + (setupLangs.includes(code) ? ' on' : ''), text: name, 'data-code': code });
    chip.addEventListener('click', () => {
      const i = setupLangs.indexOf(code);
      if (i >= 0) setupLangs.splice(i, 1); else setupLangs.push(code);
      chip.classList.toggle('on', i < 0);
    });
    return chip;
  }));
}

function showStep(n) {
  setupStep = n;
  for (const step of document.querySelectorAll('.ob-step')) show(step, Number(step.dataset.step) === n);
  [...$('obProgress').children].forEach((seg, i) => seg.classList.toggle('on', i < n));
  $('obBack').style.visibility = n >= 2 ? 'visible' : 'hidden';
  $('obNext').textContent = t(n === 4 ? 'obDone' : 'obNext');
  if (n === 1) quiet(invoke('mic_test_start', { mic: $('obMic').value }));
  else quiet(invoke('mic_test_stop'));
  if (n === 4) {
    quiet(saveSetup(false));
    $('obKey').textContent = prettyShortcut($('obShortcut').value.trim() || state.settings.shortcut);
    $('obTry').focus();
  }
}

async function saveSetup(finishing) {
  const s = state.settings;
  const rec = {
    ...s,
    mic: $('obMic').value,
    shortcut: $('obShortcut').value.trim() || s.shortcut,
    hold_to_talk: $('obHold').checked,
    languages: setupLangs.length ? [...setupLangs] : s.languages,
    onboarded: finishing ? true : s.onboarded,
  };
  try {
    await invoke('save_settings', { settings: rec });
  } catch (e) {
    alert(errText(e));
    return;
  }
  state.settings = rec;
}

async function finishSetup() {
  await saveSetup(true);
  await invoke('mic_test_stop');
  await load();
}

/* ---------- Notetaker ---------- */

function meetingTitle(item) {
  const lines = (item.summary || '').split(/\r?\n/);
  let title = null;
  if (lines[0].startsWith('##')) {
    const next = lines.slice(1).find((l) => l.trim() !== '');
    if (next !== undefined) title = next.trim();
  }
  if (title === null) title = item.text || '';
  title = title.replace(/^Speaker \d+:\s*/, '');
  return Array.from(title).slice(0, 70).join('');
}

function markdown(text) {
  const out = [];
  let list = false;
  const inline = (s) => s.replace(/\*\*(.+?)\*\*/g, '<b>$1</b>');
  for (const line of esc(text).split(/\r?\n/)) {
    if (!line.trim()) continue;
    const item = line.startsWith('- ') || line.startsWith('* ');
    if (item && !list) { out.push('<ul>'); list = true; }
    if (!item && list) { out.push('</ul>'); list = false; }
    if (item) out.push('<li>' + inline(line.slice(2)) + '</li>');
    else if (line.startsWith('## ')) out.push('<h2>' + inline(line.slice(3)) + '</h2>');
    else out.push('<p>' + inline(line) + '</p>');
  }
  if (list) out.push('</ul>');
  return out.join('');
}

async function loadMeetings() {
  const rows = await invoke('history', { query: '', kind: 'meeting' });
  const box = $('meetingList');
  box.replaceChildren();
  if (!rows.length) {
    box.append(el('div', { className: 'empty', text: t('noMeetings') }));
  }
  let day = null;
  for (const m of rows) {
    const label = dayLabel(m.created);
    if (label !== day) {
      day = label;
      box.append(el('div', { className: 'day', text: label }));
    }
    box.append(el('button', {
      className: 'meeting-entry' + (m.id === selectedMeeting ? ' selected' : ''),
      'data-id': String(m.id),
      onclick: () => quiet(showMeeting(m.id)),
    }, [
      el('span', { className: 'badge', text: m.summary ? '✓' : '◉' }),
      el('span', { className: 'me-text' }, [
        el('b', { className: 'ellipsis', text: meetingTitle(m) }),
        el('small', { text: `${timeOf(m.created)} · ${Math.round((m.seconds || 0) / 60)} min` }),
      ]),
    ]));
  }
  if (selectedMeeting !== null) await showMeeting(selectedMeeting);
}

async function showMeeting(id) {
  selectedMeeting = id;
  const rows = await invoke('history', { query: '', kind: 'meeting' });
  const m = rows.find((r) => r.id === id);
  for (const entry of document.querySelectorAll('.meeting-entry')) {
    entry.classList.toggle('selected', Number(entry.dataset.id) === id);
  }
  const card = $('meetingDetail');
  if (!m) {
    show(card, false);
    return;
  }
  const summary = el('div', { className: 'md' });
  if (m.summary) summary.innerHTML = markdown(m.summary); // markdown() escapes first
  else summary.append(el('p', { className: 'muted', text: t('noSummary') }));

  const sumBtn = el('button', { className: 'btn dark small', text: t(m.summary ? 'resummarize' : 'summarize') });
  sumBtn.addEventListener('click', async () => {
    sumBtn.disabled = true;
    sumBtn.textContent = t('summarizing');
    try {
      await invoke('summarize', { id });
    } catch (e) {
      alert(errText(e));
    }
    await loadMeetings();
  });
  const copyBtn = el('button', {
    className: 'btn small', text: t('copy'),
    onclick: () => quiet(invoke('copy_text', { text: m.summary ? m.summary + '\n\n' + m.text : m.text })),
  });
  const delBtn = el('button', {
    className: 'btn small red', text: t('del'),
    onclick: async () => {
      if (!confirm(t('confirmDelete'))) return;
      await invoke('delete_history', { id });
      selectedMeeting = null;
      show(card, false);
      await loadMeetings();
    },
  });
  const mins = Math.round((m.seconds || 0) / 60) + ' min';
  card.replaceChildren(
    el('h2', { className: 'serif', text: meetingTitle(m) }),
    el('p', { className: 'muted', text: [dayLabel(m.created), timeOf(m.created), mins].join(' · ') }),
    el('h3', { text: t('summaryTitle') }),
    summary,
    el('div', { className: 'detail-actions' }, [sumBtn, copyBtn, delBtn]),
    el('h3', { text: t('transcriptTitle') }),
    el('pre', { className: 'transcript', text: m.text || '' }),
  );
  show(card, true);
}

function setMeeting(on) {
  meeting = on;
  $('meetingBtn').textContent = t(on ? 'meetingStop' : 'meetingStart');
  show('meetingLiveBox', on);
}

async function toggleMeeting() {
  try {
    if (!meeting) {
      $('meetingLiveBox').textContent = '';
      await invoke('meeting_start');
      setMeeting(true);
    } else {
      await invoke('meeting_stop');
      setMeeting(false);
    }
  } catch (e) {
    alert(errText(e));
  }
}

/* ---------- Insights ---------- */

async function loadInsights() {
  const st = await invoke('stats');
  $('inWpm').textContent = st.wpm ? String(st.wpm) : '—';
  $('inFixes').textContent = fmt(st.fixes);
  $('inWords').textContent = fmt(st.words);
  $('inWeek').textContent = fmt(st.week);
  $('inMinutes').textContent = fmt(st.minutes);
  $('inMeetings').textContent = fmt(st.meetings);
  $('inDictations').textContent = fmt((st.count || 0) - (st.meetings || 0));
  $('inStreak').textContent = String(st.streak ?? 0);
  $('inLongest').textContent = String(st.longest ?? 0);

  const frac = Math.min(1, (st.wpm || 0) / 220);
  $('gaugeArc').style.strokeDashoffset = String(157 * (1 - frac));

  drawUsage(st.categories || {});
  drawHeatmap(st.heat || [], st.today || 0);
}

function drawUsage(categories) {
  const box = $('usageBars');
  const entries = Object.entries(categories).sort((a, b) => b[1] - a[1]);
  box.replaceChildren();
  if (!entries.length) {
    box.append(el('div', { className: 'muted', text: t('empty') }));
    return;
  }
  const total = entries.reduce((n, [, v]) => n + v, 0) || 1;
  for (const [name, n] of entries) {
    const pct = (100 * n) / total;
    const fill = el('div', { className: 'usage-fill', text: Math.round(pct) + '%' });
    fill.style.width = Math.max(6, pct) + '%';
    box.append(el('div', { className: 'usage-row', 'data-cat': name }, [
      el('span', { className: 'usage-icon', text: CATEGORY_ICONS[name] || '∞' }),
      el('div', { className: 'usage-track' }, [fill]),
      el('span', { className: 'usage-count', text: fmt(n) + ' ' + t('cat_' + name) }),
    ]));
  }
}

function drawHeatmap(heat, today) {
  const box = $('heatmap');
  const firstWeekday = new Date((today - 181) * 86400000).getUTCDay();
  const max = Math.max(1, ...heat);
  const cells = [];
  for (let i = 0; i < firstWeekday; i++) cells.push(el('span', { className: 'cell blank' }));
  for (const v of heat) {
    const level = v > 0 ? Math.min(4, Math.ceil((4 * v) / max)) : 0;
    cells.push(el('span', { className: 'cell l' + level, title: String(v) }));
  }
  box.replaceChildren(...cells);
  box.scrollLeft = box.scrollWidth; // today is at the right end
}

/* ---------- Dictionary and Snippets ---------- */

async function loadEntries(kind) {
  const list = $(kind === 'snippets' ? 'snippetsList' : 'dictionaryList');
  const entries = await invoke('entries', { kind });
  list.replaceChildren();
  if (!entries.length) {
    list.append(el('div', { className: 'entry muted', text: t('emptyList') }));
    return;
  }
  for (const e of entries) {
    const phrase = kind === 'snippets' ? '“' + e.phrase + '”' : e.phrase;
    list.append(el('div', { className: 'entry' }, [
      el('span', { className: 'phrase' + (e.replacement ? '' : ' alone'), text: phrase }),
      e.replacement && el('span', { className: 'arrow', text: '→' }),
      e.replacement && el('span', { className: 'replacement', text: cut(e.replacement, 90) }),
      el('button', {
        className: 'link red del', text: t('del'),
        onclick: async () => {
          await invoke('delete_entry', { kind, id: e.id });
          await loadEntries(kind);
        },
      }),
    ]));
  }
}

async function submitEntry(form) {
  const kind = form.dataset.kind;
  const entry = { id: 0, phrase: form.elements.phrase.value, replacement: form.elements.replacement.value || '' };
  try {
    await invoke('save_entry', { kind, entry });
  } catch (e) {
    alert(errText(e));
    return;
  }
  form.reset();
  await loadEntries(kind);
}

/* ---------- Style ---------- */

function renderStyle() {
  const styles = state.settings.styles || {};
  const current = styles[styleCat] || 'casual';
  $('styleTabs').replaceChildren(...CATEGORIES.map((c) => el('button', {
    className: 'style-tab' + (c === styleCat ? ' on' : ''), text: t('cat_' + c), 'data-cat': c,
    onclick: () => { styleCat = c; renderStyle(); },
  })));
  $('styleOptions').replaceChildren(...STYLES.map((st) => el('button', {
    className: 'style-card' + (st === current ? ' on' : ''), 'data-style': st,
    onclick: () => {
      state.settings.styles = { ...styles, [styleCat]: st };
      quiet(saveSettingsCopy());
      renderStyle();
    },
  }, [
    el('b', { text: t('st_' + st) }),
    el('small', { text: t('st_' + st + '_d') }),
    el('p', { className: 'sample', text: t('ex_' + st) }),
  ])));
}

function onPolishChange(on) {
  state.settings.polish = on;
  quiet(saveSettingsCopy());
}

/* ---------- Scratchpad ---------- */

function savePad() {
  const text = $('pad').value;
  padSaving = invoke('save_scratchpad', { text })
    .then(() => { $('padSaved').textContent = t('saved'); })
    .catch(logFailure); // "…" stays to show the text is not stored
  return padSaving;
}

// A save still waiting on the debounce must land before the stored text is read back,
// or the reload would show (and later store) the older text.
function flushPad() {
  if (padTimer === null) return padSaving;
  clearTimeout(padTimer);
  padTimer = null;
  return savePad();
}

async function loadPad() {
  await flushPad();
  $('pad').value = await invoke('scratchpad');
}

function onPadInput() {
  $('padSaved').textContent = '…';
  clearTimeout(padTimer);
  padTimer = setTimeout(() => { padTimer = null; quiet(savePad()); }, 600);
}

/* ---------- leaving the page ---------- */

// The microphone must not stay open behind a hidden or reloaded window.
function onPageHidden() {
  if (micTesting) stopSettingsMicTest();
  if (setupVisible() && setupStep === 1) quiet(invoke('mic_test_stop'));
  quiet(flushPad());
}

function onPageShown() {
  if (setupVisible() && setupStep === 1) quiet(invoke('mic_test_start', { mic: $('obMic').value }));
}

/* ---------- start ---------- */

function init() {
  $('setUiLanguage').replaceChildren(...LANGS.map(([code, name]) => el('option', { value: code, text: name })));
  $('langButtons').replaceChildren(...LANGS.filter(([code]) => code !== 'auto').map(([code, name]) =>
    el('button', { className: 'lang-btn', text: name, 'data-code': code, onclick: () => quiet(pickFirstLanguage(code)) })));

  $('loginBtn').addEventListener('click', () => quiet(startLogin()));
  $('termsCheck').addEventListener('change', (e) => { $('termsBtn').disabled = !e.target.checked; });
  $('termsBtn').addEventListener('click', () => quiet(acceptTerms()));

  for (const btn of document.querySelectorAll('.nav-btn[data-tab]')) {
    btn.addEventListener('click', () => go(btn.dataset.tab));
  }
  document.addEventListener('click', (e) => {
    const m = e.target.closest('[data-meeting]');
    if (m) {
      selectedMeeting = Number(m.dataset.meeting);
      go('meeting');
      return;
    }
    const g = e.target.closest('[data-goto]');
    if (g) go(g.dataset.goto);
  });
  $('collapseBtn').addEventListener('click', () => $('app').classList.toggle('collapsed'));
  $('themeBtn').addEventListener('click', toggleTheme);
  $('helpBtn').addEventListener('click', openHelp);
  $('bannerClose').addEventListener('click', () => show('banner', false));
  $('pendingRetry').addEventListener('click', () => quiet(invoke('pending_retry')));
  $('homeTranslate').addEventListener('change', (e) => onTranslateChange(e.target.value));

  $('search').addEventListener('input', (e) => quiet(renderList($('historyList'), e.target.value, '')));
  $('clearHistory').addEventListener('click', () => quiet(clearHistory()));

  $('saveSettings').addEventListener('click', () => quiet(saveSettings()));
  $('micTest').addEventListener('click', () => quiet(toggleMicTest()));
  $('logoutBtn').addEventListener('click', () => quiet(logout()));
  $('rerunSetup').addEventListener('click', () => quiet(openSetup()));

  $('obNext').addEventListener('click', () => {
    if (setupStep < 4) showStep(setupStep + 1);
    else quiet(finishSetup());
  });
  $('obBack').addEventListener('click', () => showStep(Math.max(1, setupStep - 1)));
  $('obSkip').addEventListener('click', () => quiet(finishSetup()));
  $('obMic').addEventListener('change', (e) => quiet(invoke('mic_test_start', { mic: e.target.value })));
  $('obTry').addEventListener('input', (e) => show('obGreat', e.target.value.trim().length >= 3));

  $('meetingBtn').addEventListener('click', () => quiet(toggleMeeting()));
  for (const btn of document.querySelectorAll('.add-btn')) {
    btn.addEventListener('click', () => {
      const form = $(btn.dataset.form);
      form.classList.toggle('hidden');
      if (!form.classList.contains('hidden')) form.elements[0].focus();
    });
  }
  for (const form of document.querySelectorAll('.entry-form')) {
    form.addEventListener('submit', (e) => { e.preventDefault(); quiet(submitEntry(form)); });
  }
  $('setPolish').addEventListener('change', (e) => onPolishChange(e.target.checked));
  $('pad').addEventListener('input', onPadInput);

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') onPageHidden(); else onPageShown();
  });
  window.addEventListener('pagehide', onPageHidden);

  listen('status', onStatus);
  listen('level', onLevel);
  listen('transcript', onTranscript);
  listen('mic-level', onMicLevel);
  listen('pending-changed', () => quiet(refreshPending()));
  listen('signed-in', onSignedIn);
  listen('history-changed', () => {
    quiet(refresh());
    if (!$('tab-meeting').classList.contains('hidden')) quiet(loadMeetings());
  });

  quiet(load());
}

init();
