// The overlay capsule, and the content-security policy both pages run under.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startEnv, openPage, emit, row, wavUrl } from './harness.mjs';
import { policy, inlineScriptHash, UI_DIR } from './csp.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const st = (state, message = '') => ({ message, state });

async function openPill() {
  const page = await openPage(env, { path: '/pill.html', wait: '#pill .bar:nth-child(13)', viewport: { width: 150, height: 44 } });
  return page;
}

const capsule = (page) => page.$eval('#pill', (p) => ({
  cls: p.className, w: p.getBoundingClientRect().width, h: p.getBoundingClientRect().height,
}));
const barHeights = (page) => page.$$eval('#pill .bar', (b) => b.map((x) => x.style.height || '3px'));

test('the capsule is on while listening, transcribing or recording a meeting offline', async () => {
  const page = await openPill();
  assert.equal((await capsule(page)).cls, 'pill');
  const cases = [
    [st('listening'), 'pill on listening'],
    [st('transcribing'), 'pill on transcribing'],
    [st('done'), 'pill'],
    [st('listening', 'meeting'), 'pill on listening'],
    [st('offline', 'meeting'), 'pill on offline'],
    [st('offline', 'saved'), 'pill'],
    [st('listening', 'transform'), 'pill on listening'],
    [st('error', 'offline'), 'pill'],
    [st('listening'), 'pill on listening'],
    [st('idle'), 'pill'],
    [st('signed_out', 'Sign in to start dictating.'), 'pill'],
  ];
  for (const [s, cls] of cases) {
    await emit(page, 'status', s);
    assert.equal((await capsule(page)).cls, cls, `${s.state}/${s.message}`);
  }
});

test('bars follow the level only while listening, within the weighted range', async () => {
  const page = await openPill();
  await emit(page, 'status', st('listening'));
  for (let n = 0; n < 5; n++) {
    await emit(page, 'level', 1);
    const h = (await barHeights(page)).map((x) => parseInt(x, 10));
    for (let i = 0; i < 13; i++) {
      const w = 1 - Math.abs(i - 6) / 8;
      assert.ok(h[i] >= Math.round(3 + 22 * w * 0.7) && h[i] <= Math.round(3 + 22 * w * 1.3), `bar ${i}: ${h[i]}`);
    }
    assert.ok(h[6] >= 18 && h[6] <= 32);
  }
  await emit(page, 'level', 0);
  assert.deepEqual(await barHeights(page), new Array(13).fill('3px'));

  await emit(page, 'status', st('transcribing'));
  await emit(page, 'level', 1);
  assert.deepEqual(await barHeights(page), new Array(13).fill('3px'), 'a late level leaves the wave alone');

  await emit(page, 'status', st('offline', 'meeting'));
  await emit(page, 'level', 1);
  assert.deepEqual(await barHeights(page), new Array(13).fill('3px'), 'offline meeting bars stay still');
});

test('the capsule grows to its on size', async () => {
  const page = await openPill();
  await emit(page, 'status', st('listening'));
  await page.waitForFunction(() => document.getElementById('pill').getBoundingClientRect().width === 132);
  const on = await capsule(page);
  assert.deepEqual([on.w, on.h], [132, 34]);
  await emit(page, 'status', st('idle'));
  await page.waitForFunction(() => document.getElementById('pill').getBoundingClientRect().width === 46);
  assert.equal((await capsule(page)).h, 10);
});

test('background news does not switch the capsule off during a recording', async () => {
  const page = await openPill();
  const news = [st('done'), st('done', 'clipboard'), st('done', 'recovered'), st('error', 'translate_failed'),
    st('error', 'Sign-in was not completed. Try again.'), st('signed_out', 'x')];
  for (const start of [st('listening', 'meeting'), st('offline', 'meeting'), st('listening')]) {
    await emit(page, 'status', start);
    const cls = (await capsule(page)).cls;
    for (const s of news) {
      await emit(page, 'status', s);
      assert.equal((await capsule(page)).cls, cls, `${start.state}/${start.message} then ${s.state}/${s.message}`);
    }
    if (start.state === 'listening') {
      await emit(page, 'level', 1);
      assert.notDeepEqual(await barHeights(page), new Array(13).fill('3px'), 'levels still move the bars');
    }
    await emit(page, 'status', st('done', 'meeting'));
    assert.equal((await capsule(page)).cls, 'pill');
  }
  // With no recording running the same news switches it off as usual.
  await emit(page, 'status', st('transcribing'));
  await emit(page, 'status', st('done'));
  assert.equal((await capsule(page)).cls, 'pill');
});

test('the policy admits the overlay’s inline script by its hash', async () => {
  const html = readFileSync(UI_DIR + 'pill.html', 'utf8');
  assert.match(policy(), new RegExp(`script-src 'self' 'sha256-${inlineScriptHash(html).replace(/[+/]/g, '\\$&')}'$`));
  assert.match(policy(), /media-src 'self' data:/);
  const page = await openPill();
  assert.equal(await page.$$eval('#pill .bar', (b) => b.length), 13, 'the inline script ran');
  assert.equal(page.errors.length, 0);
});

test('an inline script in a copy of index.html is blocked by the policy', async () => {
  const html = readFileSync(UI_DIR + 'index.html', 'utf8')
    .replace('</body>', '<script>window.__inlineRan = true;</script><img src="x" onerror="window.__handlerRan = true"></body>');
  env.server.put('/index-inline.html', html);
  const page = await openPage(env, {
    path: '/index-inline.html',
    expectErrors: [/^Executing inline (script|event handler) violates .*Content Security Policy/, /404.*: \/x$/],
  });
  assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
  assert.equal(await page.evaluate(() => window.__handlerRan), undefined);
  await page.waitForFunction(() => window.__csp.some((v) => v.startsWith('script-src')));
  assert.ok(await page.$('#app:not(.hidden)'), 'the page itself still works');
});

test('the main page runs every tab and plays a kept recording without a policy violation', async () => {
  const page = await openPage(env, { config: { history: [row({ id: 1, audio: true, audioUrl: wavUrl(0.3) })] } });
  for (const tab of ['meeting', 'insights', 'dictionary', 'snippets', 'style', 'transforms', 'scratchpad', 'settings', 'history']) {
    await page.click(`.nav-btn[data-tab="${tab}"]`);
  }
  const play = '#historyList .row-item[data-id="1"] .act[data-key="play"]';
  await page.click(play);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '❚❚', play);
  await page.waitForFunction((s) => document.querySelector(s).textContent === '▶', play);
  assert.deepEqual(await page.evaluate(() => window.__csp), []);
  assert.equal(page.dialogs.length, 0, 'the data: recording played');
});

test('index.html carries no inline script or inline handler', () => {
  const html = readFileSync(UI_DIR + 'index.html', 'utf8');
  assert.doesNotMatch(html, /<script(?![^>]*\ssrc=)[^>]*>/);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
  const order = [...html.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(order, ['terms.js', 'i18n.js', 'i18n-more.js', 'i18n-setup.js', 'i18n-extra.js', 'i18n-v05.js', 'app.js']);
});
