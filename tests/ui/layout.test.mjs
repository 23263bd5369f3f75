// Layout at the window's default and minimum sizes with long texts: row texts keep
// the row's width, nothing spills out of its box, and every button stays reachable.
// Screenshots go to test-output/screenshots/layout-*.png.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startEnv, openPage, emit, row, todayAt } from './harness.mjs';

const OUT = fileURLToPath(new URL('../../test-output/screenshots/', import.meta.url));
const SIZES = [{ width: 980, height: 680 }, { width: 760, height: 520 }];

let env;
before(async () => {
  mkdirSync(OUT, { recursive: true });
  env = await startEnv();
});
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const URL_TEXT = 'https://example.org/' + 'a-very-long-path-segment/'.repeat(8) + '?query=' + 'x'.repeat(60);
const WORD = 'Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherung'.repeat(3);
const PHRASE = 'p'.repeat(200);

function longTexts() {
  return {
    history: [
      row({ id: 1, created: todayAt(9.5), text: 'Hello world from dictation, a sentence of ordinary words that should read as a paragraph and not as a column of single words.', raw: 'hello world from dictation', app: 'Thunderbird', liked: true, audio: true }),
      row({ id: 2, created: todayAt(9.2), text: URL_TEXT, app: 'org.example.' + 'LongApplicationName'.repeat(5), group: 'g'.repeat(40) }),
      row({ id: 3, created: todayAt(8.8), failed: true, audio: true, text: '', app: WORD }),
      row({ id: 4, created: todayAt(8.1), kind: 'transform', text: WORD, raw: WORD }),
      row({ id: 5, created: todayAt(7), kind: 'meeting', seconds: 1800, text: 'Speaker 1: ' + WORD, summary: '## ' + WORD + '\n' + WORD + '\n- ' + URL_TEXT + '\n- **' + WORD + '**\n' + URL_TEXT }),
      row({ id: 6, created: todayAt(-15), text: 'Yesterday, ' + URL_TEXT, app: 'Firefox' }),
    ],
    entries: {
      dictionary: [{ id: 1, phrase: PHRASE, replacement: '', created: 3 }, { id: 2, phrase: PHRASE, replacement: URL_TEXT, created: 2 }],
      snippets: [{ id: 3, phrase: PHRASE, replacement: WORD, created: 1 }],
    },
    pending: [{ id: '1', kind: 'meeting', created: todayAt(7.5), app: WORD, category: 'work', seconds: 6.4 }],
  };
}

// Everything that keeps a control out of reach or lets a text spill out of its box.
function layoutProblems() {
  const problems = [];
  const shown = (n) => n.getClientRects().length > 0 && !n.closest('.hidden');
  const label = (n) => {
    const tag = n.tagName.toLowerCase() + (n.id ? '#' + n.id : '') + (n.className && typeof n.className === 'string' ? '.' + n.className.trim().split(/\s+/).join('.') : '');
    const key = n.dataset && n.dataset.key ? `[${n.dataset.key}]` : '';
    const rowId = n.closest('[data-id]') ? ` in row ${n.closest('[data-id]').dataset.id}` : '';
    return tag + key + rowId;
  };
  const vw = document.documentElement.clientWidth;
  const main = document.querySelector('.main');
  if (main.scrollWidth > main.clientWidth + 1) problems.push(`the main area scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);

  for (const r of document.querySelectorAll('.row-item')) {
    if (!shown(r)) continue;
    const w = r.querySelector('.row-body').getBoundingClientRect().width;
    const rw = r.getBoundingClientRect().width;
    if (w < rw / 2) problems.push(`${label(r)}: text ${Math.round(w)} of ${Math.round(rw)} pixels`);
  }

  for (const b of document.querySelectorAll('button, select, input, textarea')) {
    if (!shown(b)) continue;
    const br = b.getBoundingClientRect();
    if (br.left < -0.5 || br.right > vw + 0.5) problems.push(`${label(b)} outside the window (${Math.round(br.left)}..${Math.round(br.right)} of ${vw})`);
    for (let a = b.parentElement; a && a !== document.body; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const ar = a.getBoundingClientRect();
      if (cs.overflowX !== 'visible' && (br.left < ar.left - 0.5 || br.right > ar.right + 0.5)) {
        problems.push(`${label(b)} cut off sideways by ${label(a)}`);
        break;
      }
      if ((cs.overflowY === 'hidden' || cs.overflowY === 'clip') && (br.top < ar.top - 0.5 || br.bottom > ar.bottom + 0.5)) {
        problems.push(`${label(b)} cut off by ${label(a)}`);
        break;
      }
    }
  }

  const texts = '#statusText, #live, #meetingLiveBox, .row-text, .tags, .hm-text, .me-text, #meetingDetail, #meetingDetail *, .entry .phrase, .entry .replacement, .pending-item span';
  for (const n of document.querySelectorAll(texts)) {
    if (!shown(n) || n.closest('.ellipsis') || getComputedStyle(n).display === 'inline') continue;
    if (n.scrollWidth > n.clientWidth + 1) problems.push(`${label(n)} spills out of its box (${n.scrollWidth} > ${n.clientWidth})`);
  }
  return problems;
}

const TABS = [
  ['home', '#homeList .row-item'],
  ['history', '#historyList .row-item'],
  ['transforms', '#transformList .row-item'],
  ['meeting', '#meetingList .meeting-entry'],
  ['dictionary', '#dictionaryList .entry .del'],
  ['snippets', '#snippetsList .entry .del'],
  ['settings', '#setTranslate option'],
];

for (const size of SIZES) {
  for (const theme of ['light', 'dark']) {
    test(`long texts at ${size.width} × ${size.height}, ${theme}: texts keep their boxes and every control is reachable`, async () => {
      const page = await openPage(env, { viewport: size, config: { ...longTexts(), settings: { theme } } });
      await page.waitForSelector('#homeList .row-item');
      await page.waitForSelector('#pendingBox:not(.hidden)');
      await emit(page, 'status', { state: 'listening', message: '' });
      await emit(page, 'transcript', WORD + ' ' + URL_TEXT);
      await emit(page, 'status', { state: 'error', message: 'Could not reach ' + URL_TEXT });

      const found = [];
      for (const [tab, ready] of TABS) {
        await page.click(`.nav-btn[data-tab="${tab}"]`);
        await page.waitForSelector(ready, { state: 'attached' });
        if (tab === 'meeting') {
          await page.click('#meetingList .meeting-entry');
          await page.waitForSelector('#meetingDetail:not(.hidden)');
        }
        // Row buttons are checked both hidden and shown under the pointer.
        const rowItem = await page.$(`#tab-${tab} .row-item, #tab-${tab} .entry`);
        if (rowItem) await page.mouse.move(0, 0);
        found.push(...(await page.evaluate(layoutProblems)).map((p) => `${tab}: ${p}`));
        if (rowItem) {
          await rowItem.hover();
          found.push(...(await page.evaluate(layoutProblems)).map((p) => `${tab} (hover): ${p}`));
        }
        await page.screenshot({ path: `${OUT}layout-${size.width}x${size.height}-${theme}-${tab}.png`, animations: 'disabled' });
      }
      assert.deepEqual(found, []);
    });
  }
}

test('select boxes are drawn by the page, in the colours of either theme', async () => {
  for (const [theme, card, ink] of [['light', 'rgb(255, 254, 252)', 'rgb(31, 29, 38)'], ['dark', 'rgb(29, 27, 34)', 'rgb(238, 234, 246)']]) {
    const page = await openPage(env, { config: { settings: { theme, onboarded: false } }, wait: '#setup:not(.hidden)' });
    const looks = await page.$$eval('select', (all) => all.map((s) => {
      const cs = getComputedStyle(s);
      return { id: s.id, appearance: cs.appearance, image: cs.backgroundImage.slice(0, 30), bg: cs.backgroundColor, ink: cs.color };
    }));
    assert.deepEqual(looks.map((l) => l.id).sort(), ['homeTranslate', 'obMic', 'setCleanup', 'setMic', 'setTranslate', 'setUiLanguage']);
    for (const l of looks) {
      assert.deepEqual(l, { id: l.id, appearance: 'none', image: 'url("data:image/svg+xml,%3Csvg', bg: card, ink }, theme);
    }
    // The arrow is a data: image, which the policy admits.
    assert.deepEqual(await page.evaluate(() => window.__csp), []);
  }
});
