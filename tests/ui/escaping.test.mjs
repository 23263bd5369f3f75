// Text from the core or the user is shown literally and never becomes markup.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openPage, emit, text, row, todayAt } from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const EVIL = '<img class="pwn" src="x" onerror="window.__pwned=1"><i class="pwn">&amp;</i>';

const injected = (page) => page.evaluate(() => document.querySelectorAll('.pwn').length + (window.__pwned ? 100 : 0));

test('markup in every text the page shows stays text', async () => {
  const history = [
    row({ id: 1, text: 'dictated ' + EVIL, raw: 'raw ' + EVIL, app: EVIL, group: EVIL }),
    row({ id: 2, created: todayAt(8), kind: 'meeting', text: 'Speaker 1: ' + EVIL, summary: '## ' + EVIL + '\n' + EVIL + '\n- **' + EVIL + '**' }),
  ];
  const config = {
    history,
    entries: { dictionary: [{ id: 1, phrase: EVIL, replacement: EVIL, created: 1 }], snippets: [{ id: 2, phrase: EVIL, replacement: EVIL, created: 1 }] },
    mics: [EVIL],
    pending: [{ id: '1', kind: 'dictation', created: todayAt(7), app: EVIL, category: 'other', seconds: 3 }],
    scratchpad: EVIL,
    settings: { shortcut: EVIL, transform_shortcut: EVIL },
    state: { version: EVIL },
    stats: {
      categories: { [EVIL]: 2 }, count: 2, fixes: 0, heat: new Array(182).fill(0), longest: 1, meetings: 1,
      minutes: 1, streak: 1, today: Math.floor(Date.now() / 86400000), week: 2, words: 2, wpm: 0,
    },
  };
  const page = await openPage(env, { config });
  await page.waitForSelector('#homeList .row-item');
  assert.equal(await text(page, '#homeList .row-text'), 'dictated ' + EVIL);
  assert.ok((await text(page, '#homeList .tags')).includes(EVIL));
  assert.equal(await text(page, '#shortcutLabel'), EVIL.replace(/\+/g, ' + '));
  assert.equal(await injected(page), 0, 'home');

  await emit(page, 'status', { message: EVIL, state: 'error' });
  await emit(page, 'status', { message: '', state: 'listening' });
  await emit(page, 'transcript', EVIL);
  assert.equal(await text(page, '#live'), EVIL);

  await page.click('.nav-btn[data-tab="history"]');
  await page.waitForSelector('#historyFilters .chip:nth-child(3)');
  assert.equal(await text(page, '#historyFilters .chip:nth-child(3)'), '📁 ' + EVIL);
  await page.click('#historyList .row-item[data-id="1"] .act[data-key="showOriginal"]');
  assert.equal(await text(page, '#historyList .row-item[data-id="1"] .row-text'), 'raw ' + EVIL);
  await page.click('#historyList .row-item[data-id="1"] .act[data-key="groupBtn"]');
  await page.waitForSelector('.group-box .chip');
  assert.equal(await page.$eval('.group-box input', (i) => i.value), EVIL);
  assert.equal(await injected(page), 0, 'history');

  await page.click('.nav-btn[data-tab="meeting"]');
  await page.click('#meetingList .meeting-entry');
  await page.waitForSelector('#meetingDetail:not(.hidden)');
  assert.equal(await text(page, '#meetingDetail h2'), EVIL.slice(0, 70), 'titles are cut to 70 characters');
  assert.equal(await text(page, '#meetingDetail .transcript'), 'Speaker 1: ' + EVIL);
  assert.equal(await page.$eval('#meetingDetail .md li b', (b) => b.textContent), EVIL);

  for (const tab of ['dictionary', 'snippets', 'insights', 'scratchpad', 'settings']) {
    await page.click(`.nav-btn[data-tab="${tab}"]`);
  }
  await page.waitForFunction((e) => document.getElementById('pad').value === e, EVIL);
  await page.waitForSelector('#usageBars .usage-row', { state: 'attached' });
  assert.ok((await text(page, '#dictionaryList')).includes(EVIL));
  assert.ok((await text(page, '#snippetsList')).includes('“' + EVIL + '”'));
  assert.ok((await text(page, '#usageBars')).includes(EVIL));
  assert.ok((await page.$$eval('#setMic option', (o) => o.map((x) => x.textContent))).includes(EVIL));
  assert.equal(await text(page, '#version'), 'Orvale ' + EVIL);
  assert.equal(await injected(page), 0, 'tabs');
});

test('markup in the sign-in code and a sign-in failure stays text', async () => {
  const page = await openPage(env, { config: { state: { signedIn: false }, responders: { login: EVIL } } });
  await page.click('#loginBtn');
  await page.waitForFunction((e) => document.getElementById('loginCode').textContent === e, EVIL);
  await emit(page, 'status', { message: EVIL, state: 'error' });
  await page.waitForFunction((e) => document.getElementById('loginMsg').textContent === e, EVIL);
  assert.equal(await injected(page), 0);
});
