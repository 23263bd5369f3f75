// Shared set-up of the page tests: one static server and one headless chromium per
// test file, and pages that start with the fake bridge installed.
import { readFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

const BRIDGE = readFileSync(new URL('./fake-bridge.js', import.meta.url), 'utf8');
const TABLES = readFileSync(new URL('./fixtures/tables.js', import.meta.url), 'utf8');
const TEXT_FILES = ['terms.js', 'i18n.js', 'i18n-more.js', 'i18n-setup.js', 'i18n-extra.js', 'i18n-v05.js'];

export const DAY = 86400000;

// Midnight (UTC, the pages' time zone in these tests) of today, plus hours.
export function todayAt(hours = 0) {
  const d = new Date();
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate()) + hours * 3600000;
}

export function row(fields) {
  return {
    id: 1, created: todayAt(9), kind: 'dictation', text: 'Hello there', raw: fields.text ?? 'Hello there',
    app: 'Firefox', seconds: 4, summary: '', liked: false, group: '', audio: false, failed: false, ...fields,
  };
}

// Pages that ask for the fixture tables (tables=1 in their address) get them in place
// of the real text files.
function fixtureTables(path, referer) {
  if (!/^\/(terms|i18n[-a-z0-9]*)\.js$/.test(path) || !/[?&]tables=1/.test(referer)) return undefined;
  return path === '/i18n.js' ? TABLES : '';
}

// Silence as a WAV data URL, long enough to be caught playing.
export function wavUrl(seconds) {
  const n = Math.round(16000 * seconds) * 2;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n, 4); b.write('WAVEfmt ', 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(16000, 24); b.writeUInt32LE(32000, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n, 40);
  return 'data:audio/wav;base64,' + b.toString('base64');
}

// A stats answer with every key, zeros unless given.
export function stats(fields) {
  return {
    categories: {}, count: 0, fixes: 0, heat: new Array(182).fill(0), longest: 0, meetings: 0, minutes: 0,
    streak: 0, today: Math.floor(Date.now() / DAY), week: 0, words: 0, wpm: 0, ...fields,
  };
}

export async function startEnv() {
  const server = await startServer({ intercept: fixtureTables });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    server,
    browser,
    shared: null,
    unexpected: [],
    // Fails the test on any console error or uncaught exception that it did not
    // declare (openPage's expectErrors, or expectErrors on the page).
    assertNoErrors() {
      const found = this.unexpected.splice(0);
      assert.deepEqual(found, [], 'unexpected errors on the page console');
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

const VIEWPORT = { width: 980, height: 680 };
let configs = 0;

async function newPage(env, opts) {
  const context = await env.browser.newContext({
    viewport: VIEWPORT,
    locale: opts.locale || 'en-US',
    timezoneId: 'UTC',
    deviceScaleFactor: opts.scale || 1,
  });
  const page = await context.newPage();
  page.on('dialog', (d) => {
    page.dialogs.push({ type: d.type(), message: d.message() });
    if (d.type() === 'confirm' && !page.confirmAnswer) d.dismiss(); else d.accept();
  });
  page.expected = [];
  page.expectedSeen = [];
  const report = (what) => {
    if (page.expected.some((re) => re.test(what))) page.expectedSeen.push(what);
    else env.unexpected.push(what);
  };
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    const at = m.location().url || '';
    report(at && /Failed to load resource/.test(m.text()) ? `${m.text()}: ${at.replace(/^https?:\/\/[^/]+/, '')}` : m.text());
  });
  page.on('pageerror', (e) => {
    page.errors.push(e);
    report('uncaught: ' + (e.stack || e.message));
  });
  // The fake core's data is served beside the page and named in its address, so one
  // page serves many tests.
  await page.addInitScript({
    content: `${BRIDGE}
window.__csp = [];
document.addEventListener('securitypolicyviolation', function (e) { window.__csp.push(e.effectiveDirective + ' ' + e.blockedURI); });
(function () {
  var name = new URLSearchParams(location.search).get('cfg');
  var cfg = {};
  if (name) {
    var xhr = new XMLHttpRequest();
    xhr.open('GET', '/__cfg/' + name + '.json', false);
    xhr.send();
    cfg = JSON.parse(xhr.responseText);
  }
  installFakeBridge(cfg);
})();`,
  });
  return page;
}

// Opens a page with the fake bridge. Options:
//   config    data of the fake core (state, settings, history, entries, pending, stats, responders)
//   tables    true: serve the small fixture text tables instead of the real ones
//   path      page path (default /index.html); viewport; locale and scale (a page of its own)
//   wait      a selector to wait for (default: the gate has settled on some screen); false: none
//   expectErrors  patterns of the console errors this page is meant to log
export async function openPage(env, opts = {}) {
  let page;
  if (opts.locale || opts.scale) {
    page = await newPage(env, opts);
    page.own = true;
  } else {
    env.shared = env.shared || await newPage(env, {});
    page = env.shared;
  }
  page.dialogs = [];
  page.confirmAnswer = true;
  page.errors = [];
  page.expected = [...(opts.expectErrors || [])];
  page.expectedSeen = [];
  await page.setViewportSize(opts.viewport || VIEWPORT);
  const cfg = String(++configs);
  env.server.put(`/__cfg/${cfg}.json`, JSON.stringify(opts.config || {}));
  await page.goto(`${env.server.url}${opts.path || '/index.html'}?cfg=${cfg}${opts.tables ? '&tables=1' : ''}`);
  if (opts.wait !== false) {
    await page.waitForSelector(opts.wait || '#app:not(.hidden), #signin:not(.hidden), #langPick:not(.hidden), #terms:not(.hidden), #setup:not(.hidden)');
  }
  return page;
}

// Pages of their own are closed; the shared page is reused by the next openPage.
export async function closePage(page) {
  if (page.own) await page.context().close();
}

// The calls of one command so far.
export function calls(page, name) {
  return page.evaluate((n) => window.__bridge.named(n).map((c) => c.args), name);
}

export async function waitForCall(page, name, count = 1) {
  await page.waitForFunction(([n, c]) => window.__bridge.named(n).length >= c, [name, count]);
  return calls(page, name);
}

export function emit(page, name, payload) {
  return page.evaluate(([n, p]) => window.__bridge.emit(n, p), [name, payload]);
}

// Replaces the fake core's answer: a value, { __error: text } or { __hold: true }.
export function respond(page, name, value) {
  return page.evaluate(([n, v]) => { window.__bridge.overrides[n] = v; }, [name, value]);
}

export function text(page, selector) {
  return page.$eval(selector, (n) => n.textContent);
}

export function visible(page, selector) {
  return page.$eval(selector, (n) => !n.closest('.hidden') && n.getClientRects().length > 0);
}

// The page's own text for a key (the tables may or may not be installed yet).
export function tx(page, key) {
  return page.evaluate((k) => t(k), key);
}

export function waitForText(page, selector, expected) {
  return page.waitForFunction(([s, e]) => {
    const n = document.querySelector(s);
    return n && n.textContent === e;
  }, [selector, expected]);
}

// Declares console errors the test provokes on purpose (regular expressions).
export function expectErrors(page, ...patterns) {
  page.expected.push(...patterns);
}

// Resolves once the page has logged an expected console error matching the pattern.
export async function loggedError(page, pattern) {
  while (!page.expectedSeen.some((x) => pattern.test(x))) await page.waitForEvent('console');
  return page.expectedSeen.find((x) => pattern.test(x));
}

// Resolves with the page's dialogs once there are at least count of them.
export async function dialogs(page, count = 1) {
  while (page.dialogs.length < count) await page.waitForEvent('dialog');
  return page.dialogs;
}
