// Home, History and Transforms: statistics, today's meetings, the offline queue and the
// shared list with its row actions, filters and groups.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnv, openPage, calls, waitForCall, emit, text, visible, tx, dialogs, row, todayAt, stats, wavUrl,
} from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const rowTexts = (page, list) => page.$$eval(`#${list} .row-text`, (r) => r.map((x) => x.textContent));
const button = (page, list, id, key) => `#${list} .row-item[data-id="${id}"] .act[data-key="${key}"]`;

test('Home statistics: thousands, the K form and a missing speed', async () => {
  const cases = [
    [{ words: 9999, wpm: 0, streak: 3 }, ['9,999', '—', '3']],
    [{ words: 10000, wpm: 194, streak: 0 }, ['10.0K', '194', '0']],
    [{ words: 12345, wpm: 87, streak: 12 }, ['12.3K', '87', '12']],
  ];
  for (const [fields, expected] of cases) {
    const page = await openPage(env, { config: { stats: stats(fields) } });
    await waitForCall(page, 'history', 2);
    const shown = await page.evaluate(() => ['stWords', 'stWpm', 'stStreak'].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(shown, expected, JSON.stringify(fields));
  }
});

test('Home lists today’s meetings and at most 15 dictations', async () => {
  const history = [
    row({ id: 1, kind: 'meeting', created: todayAt(10), summary: '## Notes\nBudget review', text: 'Speaker 1: long talk' }),
    row({ id: 2, kind: 'meeting', created: todayAt(-20), text: 'Yesterday meeting' }),
    row({ id: 3, kind: 'transform', created: todayAt(11), text: 'A rewrite' }),
    ...Array.from({ length: 20 }, (_, i) => row({ id: 100 + i, created: todayAt(1) + i * 60000, text: 'Dictation ' + i })),
  ];
  const page = await openPage(env, { config: { history } });
  await page.waitForSelector('#homeList .row-item');
  const meetings = await page.$$eval('#homeMeetings .home-meeting', (m) => m.map((x) => [x.dataset.meeting, x.querySelector('b').textContent]));
  assert.deepEqual(meetings, [['1', 'Budget review']]);
  const texts = await rowTexts(page, 'homeList');
  assert.equal(texts.length, 15);
  assert.equal(texts[0], 'Dictation 19');
  assert.ok(texts.every((x) => x.startsWith('Dictation')));
  const args = (await calls(page, 'history')).find((a) => a.kind === 'dictation');
  assert.deepEqual(args, { query: '', kind: 'dictation', liked: false, group: '' });

  // A click on the meeting opens the Notetaker with that note.
  await page.click('#homeMeetings .home-meeting');
  await page.waitForSelector('#meetingDetail:not(.hidden)');
  assert.ok(await visible(page, '#tab-meeting'));
  assert.equal(await text(page, '#meetingDetail h2'), 'Budget review');
});

test('Home shows the empty texts when there is nothing yet', async () => {
  const page = await openPage(env, {});
  await page.waitForSelector('#homeList .empty');
  assert.equal(await text(page, '#homeList .empty'), await tx(page, 'empty'));
  assert.equal(await text(page, '#homeMeetings'), await tx(page, 'noMeetingsToday'));
  assert.ok(!(await visible(page, '#pendingBox')));
});

test('the offline queue lists, deletes on confirmation and retries', async () => {
  const pending = [
    { id: '1700000000000', kind: 'dictation', created: todayAt(8), app: 'Slack', category: 'work', seconds: 0.2 },
    { id: '1700000000001', kind: 'meeting', created: todayAt(9), app: '', category: 'other', seconds: 61.6 },
  ];
  const page = await openPage(env, { config: { pending } });
  await page.waitForSelector('#pendingBox:not(.hidden)');
  const lines = await page.$$eval('#pendingList .pending-item span', (s) => s.map((x) => x.textContent));
  assert.match(lines[0], /^🎙 · .+ · 1 s$/);
  assert.match(lines[1], new RegExp(`^◉ ${await tx(page, 'tabMeeting')} · .+ · 62 s$`));

  page.confirmAnswer = false;
  await page.click('#pendingList .pending-item:nth-child(1) button');
  await dialogs(page, 1);
  assert.equal(page.dialogs[0].message, await tx(page, 'confirmDelete'));
  assert.equal((await calls(page, 'pending_delete')).length, 0);

  page.confirmAnswer = true;
  await page.click('#pendingList .pending-item:nth-child(1) button');
  assert.deepEqual(await waitForCall(page, 'pending_delete'), [{ id: '1700000000000' }]);
  await page.waitForFunction(() => document.querySelectorAll('#pendingList .pending-item').length === 1);

  await page.click('#pendingRetry');
  await waitForCall(page, 'pending_retry');

  // The box follows pending-changed.
  await page.evaluate(() => { window.__bridge.db.pending = []; });
  await emit(page, 'pending-changed', null);
  await page.waitForSelector('#pendingBox.hidden', { state: 'attached' });
});

test('History groups rows by day and tags them', async () => {
  const history = [
    row({ id: 1, created: todayAt(9), text: 'Today one', app: 'Firefox', group: 'Clients' }),
    row({ id: 2, created: todayAt(8), kind: 'meeting', text: 'Standup' }),
    row({ id: 3, created: todayAt(-14), kind: 'transform', text: 'Shorter', app: '' }),
    row({ id: 4, created: todayAt(-15), text: 'No tags', app: '' }),
    row({ id: 5, created: todayAt(-60), text: 'Failed one', failed: true, audio: true }),
  ];
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyList .row-item');
  const days = await page.$$eval('#historyList .day', (d) => d.map((x) => x.textContent));
  assert.equal(days.length, 3);
  assert.deepEqual(days.slice(0, 2), [await tx(page, 'today'), await tx(page, 'yesterday')]);
  assert.equal(await page.$$eval('#historyList .group', (g) => g.map((x) => x.children.length).join()), '2,2,1');

  const tags = await page.$$eval('#historyList .row-item', (r) => r.map((x) => x.querySelector('.tags')?.textContent ?? null));
  assert.deepEqual(tags, [
    'Firefox · 📁 Clients',
    '◉ ' + await tx(page, 'tabMeeting'),
    '✦ ' + await tx(page, 'tabTransforms'),
    null,
    'Firefox',
  ]);
  assert.equal((await rowTexts(page, 'historyList'))[4], '⚠ ' + await tx(page, 'failedSaved'));

  const actions = (id) => page.$$eval(`#historyList .row-item[data-id="${id}"] .act`, (b) => b.map((x) => x.dataset.key));
  const labels = await page.$$eval('#historyList .row-item[data-id="5"] .act', (b) => b.map((x) => [x.title, x.getAttribute('aria-label')]));
  for (const [i, key] of ['play', 'retryNow', 'like', 'groupBtn', 'del'].entries()) {
    const expected = await tx(page, key);
    assert.deepEqual(labels[i], [expected, expected], key);
  }
  assert.deepEqual(await actions(1), ['copy', 'like', 'groupBtn', 'del']);
  assert.deepEqual(await actions(5), ['play', 'retryNow', 'like', 'groupBtn', 'del']);
});

test('search renders again on every input, and History asks for 300 rows of every kind', async () => {
  const history = Array.from({ length: 305 }, (_, i) => row({ id: i + 1, created: todayAt(0) + i * 1000, text: i % 2 ? 'odd apple' : 'even pear' }));
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyList .row-item');
  assert.equal((await rowTexts(page, 'historyList')).length, 300);
  await page.fill('#search', 'apple');
  await page.waitForFunction(() => [...document.querySelectorAll('#historyList .row-text')].every((r) => r.textContent === 'odd apple'));
  const last = (await calls(page, 'history')).at(-1);
  assert.deepEqual(last, { query: 'apple', kind: '', liked: false, group: '' });
});

test('like flips at once; with the liked filter an unliked row disappears', async () => {
  const history = [row({ id: 1, liked: true, text: 'Loved' }), row({ id: 2, created: todayAt(8), text: 'Plain' })];
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyList .row-item');
  const like = button(page, 'historyList', 2, 'like');
  await page.click(like);
  assert.equal(await text(page, like), '♥');
  assert.deepEqual(await waitForCall(page, 'set_liked'), [{ id: 2, liked: true }]);
  await page.click(like);
  assert.equal(await text(page, like), '♡');
  assert.equal((await rowTexts(page, 'historyList')).length, 2, 'no filter: the row stays');

  await page.click('#historyFilters .chip:nth-child(2)');
  await page.waitForFunction(() => document.querySelectorAll('#historyList .row-item').length === 1);
  assert.deepEqual((await calls(page, 'history')).at(-1), { query: '', kind: '', liked: true, group: '' });
  await page.click(button(page, 'historyList', 1, 'like'));
  await page.waitForSelector('#historyList .empty');
});

test('group chips filter, keep liked, and a vanished group drops out of the filter', async () => {
  const history = [
    row({ id: 1, created: todayAt(9), group: 'Clients', text: 'For clients' }),
    row({ id: 2, created: todayAt(8), group: 'Family', text: 'For family', liked: true }),
    row({ id: 3, created: todayAt(7), text: 'No group' }),
  ];
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyFilters .chip:nth-child(4)');
  const chips = () => page.$$eval('#historyFilters .chip', (c) => c.map((x) => x.textContent + (x.classList.contains('on') ? '*' : '')));
  assert.deepEqual(await chips(), [await tx(page, 'all') + '*', '♥ ' + await tx(page, 'likedOnly'), '📁 Clients', '📁 Family']);

  await page.click('#historyFilters .chip:nth-child(4)');
  await page.waitForFunction(() => document.querySelectorAll('#historyList .row-item').length === 1);
  await page.click('#historyFilters .chip:nth-child(2)');
  await page.waitForFunction(() => document.querySelector('#historyFilters .chip:nth-child(2)').classList.contains('on'));
  assert.deepEqual((await calls(page, 'history')).at(-1), { query: '', kind: '', liked: true, group: 'Family' });
  await page.click('#historyFilters .chip:nth-child(2)'); // liked off, group kept
  await page.click('#historyFilters .chip:nth-child(4)'); // group off
  await page.waitForFunction(() => document.querySelector('#historyFilters .chip').classList.contains('on'));

  // Filter on Clients, then take its last row out of the group.
  await page.click('#historyFilters .chip:nth-child(3)');
  await page.waitForFunction(() => document.querySelectorAll('#historyList .row-item').length === 1);
  await page.click(button(page, 'historyList', 1, 'groupBtn'));
  await page.waitForSelector('.group-box input');
  await page.click('.group-box .link'); // remove from group
  await page.waitForFunction(() => document.querySelectorAll('#historyList .row-item').length === 3);
  assert.deepEqual(await chips(), [await tx(page, 'all') + '*', '♥ ' + await tx(page, 'likedOnly'), '📁 Family']);
});

test('the group box saves by chip, button or Enter, and Escape closes it', async () => {
  const history = [row({ id: 1, group: '' }), row({ id: 2, created: todayAt(8), group: 'Clients' })];
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyList .row-item');

  await page.click(button(page, 'historyList', 1, 'groupBtn'));
  await page.waitForSelector('.group-box input');
  assert.ok(await page.$eval('.group-box input', (i) => i === document.activeElement), 'the field has the focus');
  assert.equal(await page.$eval('.group-box input', (i) => i.maxLength), 40);
  assert.equal(await page.$('.group-box .link'), null, 'no ungroup link without a group');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.group-box', { state: 'detached' });
  assert.equal((await calls(page, 'set_group')).length, 0);

  await page.click(button(page, 'historyList', 1, 'groupBtn'));
  await page.waitForSelector('.group-box .chip');
  await page.click('.group-box .chip');
  assert.deepEqual(await waitForCall(page, 'set_group'), [{ id: 1, group: 'Clients' }]);
  await page.waitForSelector('.group-box', { state: 'detached' });

  await page.click(button(page, 'historyList', 1, 'groupBtn'));
  await page.waitForSelector('.group-box input');
  assert.equal(await page.$eval('.group-box input', (i) => i.value), 'Clients');
  await page.fill('.group-box input', 'Team <b>A</b>');
  await page.keyboard.press('Enter');
  await waitForCall(page, 'set_group', 2);
  await page.waitForFunction(() => document.querySelector('#historyList .tags')?.textContent.includes('Team <b>A</b>'));

  // One box at a time.
  await page.click(button(page, 'historyList', 1, 'groupBtn'));
  await page.waitForSelector('.group-box');
  await page.click(button(page, 'historyList', 2, 'groupBtn'));
  await page.waitForFunction(() => document.querySelectorAll('.group-box').length === 1
    && document.querySelector('.group-box input').value === 'Clients');
});

test('re-transcription: success redraws, offline says Offline, other errors as they are', async () => {
  const history = [row({ id: 7, failed: true, audio: true, text: '' })];
  const page = await openPage(env, { config: { history, responders: { retry_history: { __hold: true } } } });
  await page.click('.nav-btn[data-tab="history"]');
  const retry = button(page, 'historyList', 7, 'retryNow');
  await page.waitForSelector(retry);

  for (const [err, shown] of [['offline', await tx(page, 'offline')], ['No speech was found in the recording.', 'No speech was found in the recording.']]) {
    const seen = page.dialogs.length;
    await page.click(retry);
    await waitForCall(page, 'retry_history', seen + 1);
    assert.equal(await text(page, retry), '…');
    assert.ok(await page.$eval(retry, (b) => b.disabled));
    await page.evaluate((e) => window.__bridge.fail('retry_history', e), err);
    const d = await dialogs(page, seen + 1);
    assert.equal(d.at(-1).message, shown);
    assert.equal(await text(page, retry), '↻');
    assert.ok(!(await page.$eval(retry, (b) => b.disabled)));
  }

  await page.click(retry);
  await waitForCall(page, 'retry_history', 3);
  await page.evaluate(() => {
    Object.assign(window.__bridge.db.history[0], { failed: false, text: 'Now transcribed', raw: 'Now transcribed' });
    window.__bridge.release('retry_history', 'Now transcribed');
  });
  await page.waitForFunction(() => document.querySelector('#historyList .row-text')?.textContent === 'Now transcribed');
  assert.ok(await page.$(button(page, 'historyList', 7, 'copy')), 'a transcribed row can be copied');
  assert.equal(await page.$(button(page, 'historyList', 7, 'retryNow')), null);
});

test('show-original toggles the text, and copy takes whichever text is shown', async () => {
  const history = [
    row({ id: 1, text: 'Hello, Maria.', raw: 'hello maria' }),
    row({ id: 2, created: todayAt(8), kind: 'transform', text: 'Short', raw: 'make it short\n\nLong text' }),
    row({ id: 3, created: todayAt(7), text: 'Same', raw: 'Same' }),
  ];
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyList .row-item');
  assert.equal(await page.$(button(page, 'historyList', 2, 'showOriginal')), null, 'transforms have no original');
  assert.equal(await page.$(button(page, 'historyList', 3, 'showOriginal')), null, 'equal texts have no original');

  const orig = button(page, 'historyList', 1, 'showOriginal');
  const copy = button(page, 'historyList', 1, 'copy');
  const textOf1 = () => text(page, '#historyList .row-item[data-id="1"] .row-text');
  await page.click(orig);
  assert.equal(await textOf1(), 'hello maria');
  await page.click(copy);
  assert.deepEqual(await waitForCall(page, 'copy_text'), [{ text: 'hello maria' }]);
  assert.equal(await text(page, copy), '✓');
  // Then the drawn copy icon again (no font glyph to go missing).
  await page.waitForSelector(`${copy} svg.copy-icon`);
  assert.equal(await text(page, copy), '');
  await page.click(orig);
  assert.equal(await textOf1(), 'Hello, Maria.');
  await page.click(copy);
  assert.deepEqual((await waitForCall(page, 'copy_text', 2))[1], { text: 'Hello, Maria.' });
});

test('delete removes a row without asking; clear-all asks first', async () => {
  const history = [row({ id: 1, text: 'One' }), row({ id: 2, created: todayAt(8), text: 'Two' })];
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyList .row-item');
  await page.click(button(page, 'historyList', 1, 'del'));
  assert.deepEqual(await waitForCall(page, 'delete_history'), [{ id: 1 }]);
  await page.waitForFunction(() => document.querySelectorAll('#historyList .row-item').length === 1);
  assert.equal(page.dialogs.length, 0);

  page.confirmAnswer = false;
  await page.click('#clearHistory');
  await dialogs(page, 1);
  assert.equal(page.dialogs[0].message, await tx(page, 'confirmClear'));
  assert.equal((await calls(page, 'clear_history')).length, 0);
  page.confirmAnswer = true;
  await page.click('#clearHistory');
  await waitForCall(page, 'clear_history');
  await page.waitForSelector('#historyList .empty');
  assert.ok(await visible(page, '#tab-history'));
});

test('a kept recording plays, pauses, and one recording plays at a time', async () => {
  const history = [row({ id: 1, audio: true }), row({ id: 2, created: todayAt(8), audio: true })];
  const page = await openPage(env, { config: { history } });
  await page.evaluate((url) => { window.__bridge.overrides.history_audio = () => url; }, wavUrl(30));
  await page.click('.nav-btn[data-tab="history"]');
  const play1 = button(page, 'historyList', 1, 'play');
  const play2 = button(page, 'historyList', 2, 'play');
  await page.waitForSelector(play1);
  await page.click(play1);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '❚❚', play1);
  assert.deepEqual(await calls(page, 'history_audio'), [{ id: 1 }]);
  await page.click(play1);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '▶', play1);
  assert.equal((await calls(page, 'history_audio')).length, 1, 'pausing asks nothing');

  await page.click(play1);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '❚❚', play1);
  await page.click(play2);
  await page.waitForFunction(([a, b]) => document.querySelector(a).textContent === '▶'
    && document.querySelector(b).textContent === '❚❚', [play1, play2]);

  // A short one returns to ▶ when it ends.
  await page.evaluate((url) => { window.__bridge.overrides.history_audio = () => url; }, wavUrl(0.2));
  await page.click(play1);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '❚❚', play1);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '▶', play1);
});

test('a recording that is gone is alerted', async () => {
  const page = await openPage(env, { config: { history: [row({ id: 1, audio: true })], responders: { history_audio: { __error: 'The recording is no longer on this computer.' } } } });
  await page.click('.nav-btn[data-tab="history"]');
  await page.click(button(page, 'historyList', 1, 'play'));
  const [d] = await dialogs(page);
  assert.equal(d.message, 'The recording is no longer on this computer.');
  assert.equal(await text(page, button(page, 'historyList', 1, 'play')), '▶');
});

test('Transforms shows six quoted examples and at most 30 transforms', async () => {
  const history = Array.from({ length: 35 }, (_, i) => row({ id: i + 1, kind: 'transform', created: todayAt(0) + i * 1000, text: 'T' + i }));
  history.push(row({ id: 99, text: 'a dictation' }));
  const page = await openPage(env, { config: { history } });
  await page.click('.nav-btn[data-tab="transforms"]');
  await page.waitForSelector('#transformList .row-item');
  const chips = await page.$$eval('#trExampleChips .chip', (c) => c.map((x) => x.textContent));
  assert.equal(chips.length, 6);
  assert.equal(chips[0], '“' + await tx(page, 'tr1') + '”');
  const texts = await rowTexts(page, 'transformList');
  assert.equal(texts.length, 30);
  assert.ok(!texts.includes('a dictation'));
  assert.equal(await text(page, '#transformLabel2'), 'Ctrl + Alt + Space');
});

test('the Home translation select saves the whole record and follows into Settings', async () => {
  const page = await openPage(env, {});
  const options = await page.$$eval('#homeTranslate option', (o) => o.map((x) => [x.value, x.textContent]));
  assert.equal(options.length, 18);
  assert.deepEqual(options[0], ['', await tx(page, 'translateOff')]);
  assert.deepEqual(options[1], ['en', '→ English']);
  assert.deepEqual(options[17], ['ar', '→ العربية']);
  await page.selectOption('#homeTranslate', 'de');
  const [saved] = await waitForCall(page, 'save_settings');
  assert.equal(saved.settings.translate_to, 'de');
  assert.equal(Object.keys(saved.settings).length, 23);
  assert.equal(await page.$eval('#setTranslate', (s) => s.value), 'de');
  assert.equal((await calls(page, 'get_state')).length, 1, 'no reload');
});

test('history-changed refreshes Home and an open Notetaker', async () => {
  const page = await openPage(env, {});
  await page.click('.nav-btn[data-tab="meeting"]');
  await waitForCall(page, 'history', 3);
  const before = (await calls(page, 'history')).length;
  await page.evaluate((r) => { window.__bridge.db.history.push(r); }, row({ id: 5, text: 'Fresh dictation' }));
  await emit(page, 'history-changed', null);
  await page.waitForFunction(() => document.querySelector('#homeList .row-text')?.textContent === 'Fresh dictation');
  // refresh: meetings + dictations; Notetaker: its list
  await waitForCall(page, 'history', before + 3);
});
