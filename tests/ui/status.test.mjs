// The status line, the live indicators and the meeting flag, driven by core events.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openPage, calls, waitForCall, emit, text, visible, tx, dialogs, respond, loggedError } from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const st = (state, message = '') => ({ message, state });

test('every status shows its text in the status line', async () => {
  const page = await openPage(env, {});
  const cases = [
    [st('listening', 'meeting'), 'meetingRec'],
    [st('listening', 'transform'), 'trListening'],
    [st('listening'), 'listening'],
    [st('transcribing'), 'transcribing'],
    [st('done', 'clipboard'), 'clipboard'],
    [st('done', 'meeting'), 'meetingSaved'],
    [st('done', 'recovered'), 'recovered'],
    [st('done'), 'ready'],
    [st('offline', 'meeting'), 'offlineMeeting'],
    [st('offline', 'saved'), 'offlineSaved'],
    [st('error', 'offline'), 'offlineTransform'],
    [st('error', 'translate_failed'), 'translateFailed'],
    [st('error', 'The rewrite came back empty.'), null],
    [st('error', 'Quota <b>exceeded</b> · saved'), null],
    [st('idle'), ''],
  ];
  for (const [s, key] of cases) {
    await emit(page, 'status', s);
    const expected = key === null ? s.message : key === '' ? '' : await tx(page, key);
    assert.equal(await text(page, '#statusText'), expected, `${s.state}/${s.message}`);
  }
  assert.equal(await page.$$eval('#statusText *', (n) => n.length), 0, 'messages are text, not markup');
});

test('the microphone indicator and its bars follow status and level', async () => {
  const page = await openPage(env, {});
  const micClass = () => page.$eval('#mic', (m) => m.className);
  const heights = () => page.$$eval('#mic span', (s) => s.map((b) => b.style.height));

  await emit(page, 'status', st('listening'));
  assert.equal(await micClass(), 'mic listening');
  await emit(page, 'level', 1);
  // 8 + 36 × (1 − |i − 2| / 3.5), rounded
  assert.deepEqual(await heights(), ['23px', '34px', '44px', '34px', '23px']);
  await emit(page, 'level', 0);
  assert.deepEqual(await heights(), ['8px', '8px', '8px', '8px', '8px']);
  await emit(page, 'level', 0.5);
  await emit(page, 'status', st('transcribing'));
  assert.equal(await micClass(), 'mic transcribing');
  assert.deepEqual(await heights(), ['', '', '', '', ''], 'bars rest once listening ends');
  await emit(page, 'status', st('done'));
  assert.equal(await micClass(), 'mic');
  await emit(page, 'status', st('signed_out', 'bye'));
  assert.equal(await text(page, '#statusText'), '');
});

test('a dictation fills the Home live box even while another tab is open', async () => {
  const page = await openPage(env, {});
  assert.ok(!(await visible(page, '#live')));
  await page.click('.nav-btn[data-tab="insights"]');
  await emit(page, 'status', st('listening'));
  await emit(page, 'transcript', 'Hello <i>world</i>');
  await page.click('.nav-btn[data-tab="home"]');
  assert.ok(await visible(page, '#live'));
  assert.equal(await text(page, '#live'), 'Hello <i>world</i>');
  assert.equal(await text(page, '#statusText'), await tx(page, 'listening'));

  // A transform's listening does not clear the box; the next dictation does.
  await emit(page, 'status', st('done'));
  await emit(page, 'status', st('listening', 'transform'));
  assert.equal(await text(page, '#live'), 'Hello <i>world</i>');
  await emit(page, 'status', st('listening'));
  assert.equal(await text(page, '#live'), '');
  assert.ok(await visible(page, '#live'), 'stays shown once shown');
});

test('the meeting button starts and stops, and routes the transcript to its box', async () => {
  const page = await openPage(env, {});
  await page.click('.nav-btn[data-tab="meeting"]');
  assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStart'));
  assert.ok(!(await visible(page, '#meetingLiveBox')));

  await page.click('#meetingBtn');
  await waitForCall(page, 'meeting_start');
  await page.waitForSelector('#meetingLiveBox:not(.hidden)');
  assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStop'));
  await emit(page, 'transcript', 'Speaker 1: hi');
  assert.equal(await text(page, '#meetingLiveBox'), 'Speaker 1: hi');
  assert.equal(await text(page, '#live'), '');

  await page.click('#meetingBtn');
  await waitForCall(page, 'meeting_stop');
  await page.waitForSelector('#meetingLiveBox.hidden', { state: 'attached' });
  assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStart'));
});

test('a refused meeting start is alerted and leaves the flag off', async () => {
  const page = await openPage(env, { config: { responders: { meeting_start: { __error: 'A recording is already running.' } } } });
  await page.click('.nav-btn[data-tab="meeting"]');
  await page.click('#meetingBtn');
  const [d] = await dialogs(page);
  assert.equal(d.message, 'A recording is already running.');
  assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStart'));
  assert.ok(!(await visible(page, '#meetingLiveBox')));
});

test('background news during a meeting keeps the meeting flag and the live indicator', async () => {
  // Statuses that other work sends while the meeting records: the flag stays.
  const keep = [
    st('done'), st('done', 'clipboard'), st('done', 'recovered'), st('error', 'translate_failed'),
    st('error', 'Sign-in was not completed. Try again.'), st('offline', 'meeting'), st('signed_out', 'x'),
  ];
  // Statuses that end the meeting: the flag clears.
  const end = [st('done', 'meeting'), st('idle'), st('offline', 'saved'), st('error', 'Quota exceeded · saved'), st('error', 'Refused.')];

  for (const s of keep) {
    const page = await openPage(env, {});
    await page.click('.nav-btn[data-tab="meeting"]');
    await page.click('#meetingBtn');
    await page.waitForSelector('#meetingLiveBox:not(.hidden)');
    await emit(page, 'status', st('listening', 'meeting'));
    await emit(page, 'status', s);
    assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStop'), `keeps on ${s.state}/${s.message}`);
    assert.equal(await page.$eval('#mic', (m) => m.className), 'mic listening', `mic on ${s.state}/${s.message}`);
    await emit(page, 'transcript', 'still going');
    assert.equal(await text(page, '#meetingLiveBox'), 'still going');
  }
  for (const s of end) {
    const page = await openPage(env, {});
    await page.click('.nav-btn[data-tab="meeting"]');
    await page.click('#meetingBtn');
    await page.waitForSelector('#meetingLiveBox:not(.hidden)');
    await emit(page, 'status', st('listening', 'meeting'));
    await emit(page, 'status', s);
    assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStart'), `clears on ${s.state}/${s.message}`);
    assert.equal(await page.$eval('#mic', (m) => m.className), 'mic', `mic off on ${s.state}/${s.message}`);
  }
});

test('a meeting the page did not start is recognised from its status', async () => {
  const page = await openPage(env, {});
  await page.click('.nav-btn[data-tab="meeting"]');
  await emit(page, 'status', st('offline', 'meeting'));
  assert.equal(await text(page, '#meetingBtn'), await tx(page, 'meetingStop'));
  assert.ok(await visible(page, '#meetingLiveBox'));
  await page.click('#meetingBtn');
  await waitForCall(page, 'meeting_stop');
  assert.equal((await calls(page, 'meeting_start')).length, 0);
});

test('the microphone test level drives both meters', async () => {
  const page = await openPage(env, {});
  await emit(page, 'mic-level', 0.426);
  assert.deepEqual(await page.evaluate(() => [obMeter.style.width, setMeter.style.width]), ['43%', '43%']);
});

test('a failing refresh after history-changed raises no page error and is logged', async () => {
  const page = await openPage(env, { expectErrors: [/database is locked/] });
  await respond(page, 'stats', { __error: 'database is locked' });
  await emit(page, 'history-changed', null);
  await waitForCall(page, 'stats', 2);
  assert.equal(await loggedError(page, /database is locked/), 'Orvale: a command failed: database is locked');
  assert.equal(page.errors.length, 0, 'a failing refresh raises no page error');
  assert.equal(page.dialogs.length, 0, 'nor a dialog');
});

test('a fault of the page in background work is logged with its stack, and the rest goes on', async () => {
  // A malformed answer makes the offline-queue box throw inside work nobody awaits.
  const history = [{ id: 1, created: Date.now(), kind: 'dictation', text: 'Still listed', raw: '', app: '', seconds: 1, summary: '', liked: false, group: '', audio: false, failed: false }];
  const page = await openPage(env, { config: { history, responders: { pending_list: null } }, expectErrors: [/page fault/] });
  const logged = await loggedError(page, /page fault/);
  assert.match(logged, /^Orvale: page fault: TypeError: .*\n\s+at refreshPending /);
  await page.waitForSelector('#homeList .row-item');
  assert.equal(page.dialogs.length, 0);
});
