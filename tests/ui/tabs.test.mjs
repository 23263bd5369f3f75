// Notetaker, Insights, Dictionary, Snippets, Style and Scratchpad.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnv, openPage, calls, waitForCall, text, visible, tx, dialogs, row, todayAt, DAY, stats, expectErrors, loggedError,
} from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

async function openTab(tab, config, ready) {
  const page = await openPage(env, { config });
  await page.click(`.nav-btn[data-tab="${tab}"]`);
  if (ready) await page.waitForSelector(ready, { state: 'attached' });
  return page;
}

/* ---------- Notetaker ---------- */

test('meeting titles come from the summary heading or the transcript', async () => {
  const page = await openPage(env, {});
  const cases = [
    [{ summary: '## Summary\n\n  Budget for Q3  \n- item', text: 'Speaker 1: hello' }, 'Budget for Q3'],
    [{ summary: 'No heading here', text: 'Speaker 12:   Let us start' }, 'Let us start'],
    [{ summary: '', text: 'Plain transcript' }, 'Plain transcript'],
    [{ summary: '## Only a heading', text: 'Speaker 2: fallback' }, 'fallback'],
    [{ summary: '', text: 'speaker 1: not a label' }, 'speaker 1: not a label'],
    [{ summary: '', text: 'x'.repeat(80) }, 'x'.repeat(70)],
    [{ summary: '', text: '😀'.repeat(75) }, '😀'.repeat(70)],
  ];
  for (const [item, expected] of cases) {
    assert.equal(await page.evaluate((m) => meetingTitle(m), item), expected, JSON.stringify(item).slice(0, 60));
  }
});

test('markdown escapes first, then makes headings, lists, paragraphs and bold', async () => {
  const page = await openPage(env, {});
  const html = await page.evaluate(() => markdown('## Plan <b>\n\n- one **big** step\n* two\n\nA <script>x</script> & **b** **c**\n- three'));
  assert.equal(html, '<h2>Plan &lt;b&gt;</h2><ul><li>one <b>big</b> step</li><li>two</li></ul>'
    + '<p>A &lt;script&gt;x&lt;/script&gt; &amp; <b>b</b> <b>c</b></p><ul><li>three</li></ul>');
});

test('the Notetaker lists notes by day and shows one in detail', async () => {
  const history = [
    row({ id: 1, kind: 'meeting', created: todayAt(10), seconds: 1830, summary: '## S\nWeekly sync\n- **Ship** it', text: 'Speaker 1: we ship' }),
    row({ id: 2, kind: 'meeting', created: todayAt(-20), seconds: 89, text: 'Old talk' }),
  ];
  const page = await openTab('meeting', { history }, '#meetingList .meeting-entry');
  const entries = await page.$$eval('#meetingList .meeting-entry', (e) => e.map((x) => [x.querySelector('.badge').textContent, x.querySelector('b').textContent, x.querySelector('small').textContent.split(' · ')[1]]));
  assert.deepEqual(entries, [['✓', 'Weekly sync', '31 min'], ['◉', 'Old talk', '1 min']]);
  assert.equal(await page.$$eval('#meetingList .day', (d) => d.length), 2);
  assert.ok(!(await visible(page, '#meetingDetail')));

  await page.click('#meetingList .meeting-entry[data-id="1"]');
  await page.waitForSelector('#meetingDetail:not(.hidden)');
  assert.equal(await text(page, '#meetingDetail h2'), 'Weekly sync');
  assert.equal(await page.$eval('#meetingDetail .md', (m) => m.innerHTML), '<h2>S</h2><p>Weekly sync</p><ul><li><b>Ship</b> it</li></ul>');
  assert.equal(await text(page, '#meetingDetail .transcript'), 'Speaker 1: we ship');
  assert.ok(await page.$eval('#meetingList .meeting-entry[data-id="1"]', (e) => e.classList.contains('selected')));
  assert.equal(await text(page, '#meetingDetail .detail-actions button'), await tx(page, 'resummarize'));

  await page.click('#meetingDetail .detail-actions button:nth-child(2)');
  assert.deepEqual(await waitForCall(page, 'copy_text'), [{ text: '## S\nWeekly sync\n- **Ship** it\n\nSpeaker 1: we ship' }]);

  await page.click('#meetingList .meeting-entry[data-id="2"]');
  await page.waitForFunction(() => document.querySelector('#meetingDetail h2').textContent === 'Old talk');
  assert.equal(await text(page, '#meetingDetail .md'), await tx(page, 'noSummary'));
  await page.click('#meetingDetail .detail-actions button:nth-child(2)');
  assert.deepEqual((await waitForCall(page, 'copy_text', 2))[1], { text: 'Old talk' });
});

test('summarize shows progress, alerts a failure and reloads the note either way', async () => {
  const history = [row({ id: 3, kind: 'meeting', text: 'Talk' })];
  const page = await openTab('meeting', { history, responders: { summarize: { __hold: true } } }, '#meetingList .meeting-entry');
  await page.click('#meetingList .meeting-entry');
  await page.waitForSelector('#meetingDetail:not(.hidden)');
  const btn = '#meetingDetail .detail-actions button:nth-child(1)';
  assert.equal(await text(page, btn), await tx(page, 'summarize'));
  await page.click(btn);
  await waitForCall(page, 'summarize');
  assert.equal(await text(page, btn), await tx(page, 'summarizing'));
  assert.ok(await page.$eval(btn, (b) => b.disabled));
  await page.evaluate(() => window.__bridge.fail('summarize', 'Not signed in.'));
  const [d] = await dialogs(page);
  assert.equal(d.message, 'Not signed in.');
  await page.waitForFunction((s) => !document.querySelector(s).disabled, btn);

  await page.click(btn);
  await waitForCall(page, 'summarize', 2);
  await page.evaluate(() => {
    window.__bridge.db.history[0].summary = '## Title\nFresh summary';
    window.__bridge.release('summarize', '## Title\nFresh summary');
  });
  await page.waitForFunction(() => document.querySelector('#meetingDetail h2').textContent === 'Fresh summary');
  assert.equal(await text(page, btn), await tx(page, 'resummarize'));
  assert.equal(await text(page, '#meetingList .badge'), '✓');
});

test('deleting a note asks first, then hides the detail', async () => {
  const history = [row({ id: 4, kind: 'meeting', text: 'Delete me' })];
  const page = await openTab('meeting', { history }, '#meetingList .meeting-entry');
  await page.click('#meetingList .meeting-entry');
  await page.waitForSelector('#meetingDetail:not(.hidden)');
  page.confirmAnswer = false;
  await page.click('#meetingDetail .detail-actions button:nth-child(3)');
  await dialogs(page);
  assert.equal(page.dialogs[0].message, await tx(page, 'confirmDelete'));
  assert.equal((await calls(page, 'delete_history')).length, 0);
  page.confirmAnswer = true;
  await page.click('#meetingDetail .detail-actions button:nth-child(3)');
  assert.deepEqual(await waitForCall(page, 'delete_history'), [{ id: 4 }]);
  await page.waitForSelector('#meetingList .empty');
  assert.ok(!(await visible(page, '#meetingDetail')));
  assert.equal(await text(page, '#meetingList .empty'), await tx(page, 'noMeetings'));
});

/* ---------- Insights ---------- */

test('Insights numbers, gauge and usage bars', async () => {
  const cases = [
    [{ wpm: 300, count: 10, meetings: 4, fixes: 1234, words: 56789, week: 321, minutes: 12, streak: 5, longest: 9 },
      { inWpm: '300', inDictations: '6', inMeetings: '4', inFixes: '1,234', inWords: '56,789', inWeek: '321', inMinutes: '12', inStreak: '5', inLongest: '9' }, '0'],
    [{ wpm: 110 }, { inWpm: '110', inDictations: '0' }, '78.5'],
    [{ wpm: 0 }, { inWpm: '—' }, '157'],
  ];
  for (const [fields, shown, offset] of cases) {
    const page = await openTab('insights', { stats: stats(fields) });
    await page.waitForFunction((w) => document.getElementById('inWpm').textContent === w, shown.inWpm);
    for (const [id, v] of Object.entries(shown)) assert.equal(await text(page, '#' + id), v, id);
    assert.equal(await page.$eval('#gaugeArc', (p) => p.style.strokeDashoffset), offset);
  }
});

test('usage bars are sorted, sized by share, and unknown categories show ∞', async () => {
  const page = await openTab('insights', { stats: stats({ categories: { email: 1, work: 3, weird: 96 } }) }, '#usageBars .usage-row');
  const rows = await page.$$eval('#usageBars .usage-row', (r) => r.map((x) => [
    x.querySelector('.usage-icon').textContent, x.querySelector('.usage-fill').style.width,
    x.querySelector('.usage-fill').textContent, x.querySelector('.usage-count').textContent]));
  assert.deepEqual(rows, [
    ['∞', '96%', '96%', '96 cat_weird'],
    ['💼', '6%', '3%', '3 ' + await tx(page, 'cat_work')],
    ['✉', '6%', '1%', '1 ' + await tx(page, 'cat_email')],
  ]);

  const empty = await openTab('insights', { stats: stats({}) }, '#usageBars .muted');
  assert.equal(await text(empty, '#usageBars'), await tx(empty, 'empty'));
});

test('the activity map starts on the right weekday and shades by level', async () => {
  const today = Math.floor(Date.now() / DAY);
  const heat = new Array(182).fill(0);
  heat[0] = 1; heat[100] = 50; heat[180] = 26; heat[181] = 100;
  const page = await openTab('insights', { stats: stats({ heat, today }) }, '#heatmap .cell');
  const cells = await page.$$eval('#heatmap .cell', (c) => c.map((x) => x.className + '|' + (x.title || '')));
  const blanks = new Date((today - 181) * DAY).getUTCDay();
  assert.equal(cells.length, blanks + 182);
  assert.ok(cells.slice(0, blanks).every((c) => c === 'cell blank|'));
  const days = cells.slice(blanks);
  assert.deepEqual([days[0], days[1], days[100], days[180], days[181]], ['cell l1|1', 'cell l0|0', 'cell l2|50', 'cell l2|26', 'cell l4|100']);
  // Today sits in its own weekday row (rows are Sunday..Saturday, filled column by column).
  assert.equal((blanks + 181) % 7, new Date(today * DAY).getUTCDay());
});

/* ---------- Dictionary and Snippets ---------- */

test('entry lists: phrases, quoted snippets, arrows and long replacements cut', async () => {
  const long = 'y'.repeat(95);
  const entries = {
    dictionary: [{ id: 1, phrase: 'btw', replacement: 'by the way', created: 2 }, { id: 2, phrase: 'Kestrune', replacement: '', created: 1 }],
    snippets: [{ id: 3, phrase: 'my email', replacement: long, created: 1 }],
  };
  const page = await openTab('dictionary', { entries }, '#dictionaryList .entry');
  const dict = await page.$$eval('#dictionaryList .entry', (e) => e.map((x) => [...x.querySelectorAll('span')].map((s) => s.textContent)));
  assert.deepEqual(dict, [['btw', '→', 'by the way'], ['Kestrune']]);
  await page.click('.nav-btn[data-tab="snippets"]');
  await page.waitForSelector('#snippetsList .entry .phrase', { state: 'attached' });
  const snip = await page.$$eval('#snippetsList .entry span', (s) => s.map((x) => x.textContent));
  assert.deepEqual(snip, ['“my email”', '→', 'y'.repeat(90) + '…']);

  await page.hover('#snippetsList .entry');
  await page.click('#snippetsList .entry .del');
  assert.deepEqual(await waitForCall(page, 'delete_entry'), [{ kind: 'snippets', id: 3 }]);
  await page.waitForFunction(() => document.querySelector('#snippetsList .entry').textContent === t('emptyList'));
});

test('the add form saves new entries, replaces an existing phrase, and keeps text on error', async () => {
  const entries = { dictionary: [{ id: 1, phrase: 'btw', replacement: 'by the way', created: 1 }] };
  const page = await openTab('dictionary', { entries }, '#dictionaryList .entry');
  assert.ok(!(await visible(page, '#dictForm')));
  await page.click('#tab-dictionary .add-btn');
  assert.ok(await visible(page, '#dictForm'));
  assert.ok(await page.$eval('#dictForm [name=phrase]', (i) => i === document.activeElement));

  await page.fill('#dictForm [name=phrase]', 'btw');
  await page.fill('#dictForm [name=replacement]', 'by the way!');
  await page.click('#dictForm button[type=submit]');
  assert.deepEqual(await waitForCall(page, 'save_entry'), [{ kind: 'dictionary', entry: { id: 0, phrase: 'btw', replacement: 'by the way!' } }]);
  await page.waitForFunction(() => document.querySelector('#dictionaryList .replacement')?.textContent === 'by the way!');
  assert.equal(await page.$$eval('#dictionaryList .entry', (e) => e.length), 1);
  assert.equal(await page.$eval('#dictForm [name=phrase]', (i) => i.value), '');

  await page.fill('#dictForm [name=phrase]', 'Orvale');
  await page.click('#dictForm button[type=submit]');
  assert.deepEqual((await waitForCall(page, 'save_entry', 2))[1].entry, { id: 0, phrase: 'Orvale', replacement: '' });

  await page.click('.nav-btn[data-tab="snippets"]');
  await page.click('#tab-snippets .add-btn');
  await page.fill('#snipForm [name=phrase]', 'sig');
  await page.fill('#snipForm [name=replacement]', '  ');
  await page.click('#snipForm button[type=submit]');
  const [d] = await dialogs(page);
  assert.equal(d.message, 'A snippet needs text.');
  assert.equal(await page.$eval('#snipForm [name=phrase]', (i) => i.value), 'sig');
  assert.equal((await calls(page, 'save_entry'))[2].kind, 'snippets');
});

/* ---------- Style ---------- */

test('style tabs and cards store the style per category', async () => {
  const page = await openTab('style', { settings: { styles: { work: 'formal' } } }, '#styleOptions .style-card');
  const current = () => page.$eval('#styleOptions .style-card.on', (c) => c.dataset.style);
  assert.equal(await page.$eval('#styleTabs .style-tab.on', (t) => t.dataset.cat), 'personal');
  assert.equal(await current(), 'casual', 'a category without a style shows casual');
  assert.equal(await page.$$eval('#styleTabs .style-tab', (t) => t.map((x) => x.dataset.cat).join()), 'personal,work,email,ai,documents,other');
  await page.click('#styleTabs .style-tab[data-cat="work"]');
  assert.equal(await current(), 'formal');
  await page.click('#styleOptions .style-card[data-style="excited"]');
  const [saved] = await waitForCall(page, 'save_settings');
  assert.deepEqual(saved.settings.styles, { work: 'excited' });
  assert.equal(await current(), 'excited');
  assert.equal(Object.keys(saved.settings).length, 23);
  const card = await page.$$eval('#styleOptions .style-card[data-style="formal"] > *', (c) => c.map((x) => x.textContent));
  assert.deepEqual(card, [await tx(page, 'st_formal'), await tx(page, 'st_formal_d'), await tx(page, 'ex_formal')]);
});

test('the AI cleanup switch saves polish without reloading', async () => {
  const page = await openTab('style', { settings: { polish: true } }, '#styleOptions .style-card');
  assert.ok(await page.$eval('#setPolish', (s) => s.checked));
  await page.click('#tab-style .switch-box');
  const [saved] = await waitForCall(page, 'save_settings');
  assert.equal(saved.settings.polish, false);
  assert.equal((await calls(page, 'get_state')).length, 1);
});

/* ---------- Scratchpad ---------- */

test('the scratchpad loads, saves after typing stops, and shows progress', async () => {
  const page = await openTab('scratchpad', { scratchpad: 'stored <text>' });
  await page.waitForFunction(() => document.getElementById('pad').value === 'stored <text>');
  await page.type('#pad', ' more');
  assert.equal(await text(page, '#padSaved'), '…');
  const [saved] = await waitForCall(page, 'save_scratchpad');
  assert.deepEqual(saved, { text: 'stored <text> more' });
  assert.equal((await calls(page, 'save_scratchpad')).length, 1, 'one save for the whole burst');
  await page.waitForFunction(() => document.getElementById('padSaved').textContent === t('saved'));

  await page.evaluate(() => { window.__bridge.overrides.save_scratchpad = { __error: 'disk full' }; });
  expectErrors(page, /disk full/);
  await page.type('#pad', '!');
  await waitForCall(page, 'save_scratchpad', 2);
  assert.equal(await text(page, '#padSaved'), '…', 'a failed save leaves the dots');
  assert.equal(await loggedError(page, /disk full/), 'Orvale: a command failed: disk full');
});

test('leaving the scratchpad within the debounce still saves, and coming back shows the new text', async () => {
  const page = await openTab('scratchpad', { scratchpad: 'old' });
  await page.waitForFunction(() => document.getElementById('pad').value === 'old');
  await page.fill('#pad', 'new text');
  await page.click('.nav-btn[data-tab="home"]');
  await page.click('.nav-btn[data-tab="scratchpad"]');
  const saves = await waitForCall(page, 'save_scratchpad');
  assert.deepEqual(saves, [{ text: 'new text' }]);
  await page.waitForFunction(() => window.__bridge.named('scratchpad').length === 2);
  assert.equal(await page.$eval('#pad', (p) => p.value), 'new text');
  // The save went out before the text was read back.
  const order = await page.evaluate(() => window.__bridge.calls.map((c) => c.name).filter((n) => n.includes('scratchpad')));
  assert.deepEqual(order, ['scratchpad', 'save_scratchpad', 'scratchpad']);
  assert.equal(await page.evaluate(() => window.__bridge.db.scratchpad), 'new text');
});
