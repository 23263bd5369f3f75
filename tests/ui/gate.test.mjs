// The gate sequence (language pick, sign-in, terms), the shell frame and the utilities.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnv, openPage, closePage, calls, waitForCall, emit, text, visible, dialogs, waitForText,
} from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const SCREENS = ['#langPick', '#signin', '#terms', '#setup', '#app'];
async function shownScreens(page) {
  const out = [];
  for (const s of SCREENS) if (await visible(page, s)) out.push(s);
  return out;
}

test('the gate shows exactly one screen for each account state', async () => {
  const cases = [
    { name: 'first run', state: { installerLanguage: '' }, settings: { ui_language: '' }, screen: '#langPick' },
    { name: 'installer language skips the picker', state: { installerLanguage: 'de', signedIn: false }, settings: { ui_language: '' }, screen: '#signin' },
    { name: 'signed out', state: { signedIn: false }, settings: {}, screen: '#signin' },
    { name: 'terms of another version', state: {}, settings: { terms_accepted: '0.9' }, screen: '#terms' },
    { name: 'terms never accepted', state: {}, settings: { terms_accepted: '' }, screen: '#terms' },
    { name: 'not onboarded', state: {}, settings: { onboarded: false }, screen: '#setup' },
    { name: 'ready', state: {}, settings: {}, screen: '#app' },
  ];
  for (const c of cases) {
    const page = await openPage(env, { tables: true, config: { state: c.state, settings: c.settings } });
    assert.deepEqual(await shownScreens(page), [c.screen], c.name);
    await closePage(page);
  }
});

test('the language is chosen from the setting, the installer, then the browser', async () => {
  const cases = [
    { name: 'saved language', ui: 'bg', installer: 'de', locale: 'en-US', lang: 'bg' },
    { name: 'auto with installer', ui: 'auto', installer: 'de', locale: 'en-US', lang: 'de' },
    { name: 'auto with a browser table', ui: 'auto', installer: '', locale: 'de-DE', lang: 'de' },
    { name: 'no Portuguese table', ui: 'auto', installer: '', locale: 'pt-BR', lang: 'en' },
    { name: 'unknown saved code', ui: 'xx', installer: '', locale: 'en-US', lang: 'en' },
  ];
  for (const c of cases) {
    const page = await openPage(env, {
      tables: true, locale: c.locale, config: { state: { installerLanguage: c.installer }, settings: { ui_language: c.ui } },
    });
    assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang, c.name);
    await closePage(page);
  }
});

test('a missing key falls back to English, then to the key itself', async () => {
  const page = await openPage(env, { tables: true, config: { settings: { ui_language: 'de' } } });
  assert.equal(await page.evaluate(() => t('tabHome')), 'Start');
  assert.equal(await page.evaluate(() => t('onlyEnglish')), 'Only in English');
  assert.equal(await page.evaluate(() => t('noSuchKey')), 'noSuchKey');
  assert.equal(await text(page, '.nav-btn[data-tab="home"] .lbl'), 'Start');
  await closePage(page);
});

test('the language picker lists nine languages and saves the whole settings record', async () => {
  const page = await openPage(env, { tables: true, config: { state: { signedIn: false }, settings: { ui_language: '', theme: 'dark' } } });
  const names = await page.$$eval('#langButtons button', (b) => b.map((x) => x.textContent));
  assert.equal(names.length, 9);
  assert.ok(!names.includes('Auto'));
  const options = await page.$$eval('#setUiLanguage option', (o) => o.map((x) => x.value));
  assert.equal(options.length, 10);
  assert.equal(options[0], 'auto');

  await page.click('#langButtons button[data-code="bg"]');
  await page.waitForSelector('#signin:not(.hidden)');
  const [saved] = await calls(page, 'save_settings');
  assert.equal(saved.settings.ui_language, 'bg');
  assert.equal(saved.settings.theme, 'dark');
  assert.equal(Object.keys(saved.settings).length, 23);
  assert.equal(await text(page, '#signin h1'), 'Говори. То пише.');
  await closePage(page);
});

test('sign-in shows the code, and signed-in moves on to the shell', async () => {
  const page = await openPage(env, { config: { state: { signedIn: false } } });
  await page.click('#loginBtn');
  await waitForText(page, '#loginCode', 'ABCD-EFGH');
  assert.ok(await visible(page, '#loginCode'));
  assert.ok(await page.$eval('#loginBtn', (b) => b.disabled), 'stays disabled while the core polls');

  await page.evaluate(() => { window.__bridge.db.state.signedIn = true; });
  await emit(page, 'signed-in', null);
  await page.waitForSelector('#app:not(.hidden)');
  assert.ok(!(await visible(page, '#loginCode')));
  assert.ok(!(await page.$eval('#loginBtn', (b) => b.disabled)));
  await closePage(page);
});

test('a refused sign-in is alerted and the button works again', async () => {
  const page = await openPage(env, { config: { state: { signedIn: false }, responders: { login: { __error: 'Server <b>busy</b>' } } } });
  await page.click('#loginBtn');
  const [d] = await dialogs(page);
  assert.deepEqual(d, { type: 'alert', message: 'Server <b>busy</b>' });
  await page.waitForFunction(() => !document.getElementById('loginBtn').disabled);
  assert.ok(!(await visible(page, '#loginCode')));
  await closePage(page);
});

test('a failed sign-in poll is shown on the sign-in screen and re-enables the button', async () => {
  const page = await openPage(env, { config: { state: { signedIn: false } } });
  await page.click('#loginBtn');
  await waitForText(page, '#loginCode', 'ABCD-EFGH');
  await emit(page, 'status', { message: 'Sign-in was not completed. Try again.', state: 'error' });
  await waitForText(page, '#loginMsg', 'Sign-in was not completed. Try again.');
  assert.ok(await visible(page, '#loginMsg'));
  assert.ok(!(await visible(page, '#loginCode')));
  assert.ok(!(await page.$eval('#loginBtn', (b) => b.disabled)));

  // Trying again clears the old message.
  await page.click('#loginBtn');
  await waitForCall(page, 'login', 2);
  await page.waitForSelector('#loginMsg.hidden', { state: 'attached' });
  await closePage(page);
});

test('the terms screen needs the tick and sends the version and language', async () => {
  const page = await openPage(env, { tables: true, config: { settings: { ui_language: 'bg', terms_accepted: '' } } });
  assert.equal(await text(page, '#termsText'), 'ORVALE\nБългарски условия');
  assert.ok(await page.$eval('#termsBtn', (b) => b.disabled));
  await page.check('#termsCheck');
  assert.ok(!(await page.$eval('#termsBtn', (b) => b.disabled)));
  await page.uncheck('#termsCheck');
  assert.ok(await page.$eval('#termsBtn', (b) => b.disabled));
  await page.check('#termsCheck');
  await page.click('#termsBtn');
  await page.waitForSelector('#app:not(.hidden)');
  assert.deepEqual(await calls(page, 'accept_terms'), [{ version: '1.0', language: 'bg' }]);
  await closePage(page);
});

test('a failed terms acceptance is alerted and the button works again', async () => {
  const page = await openPage(env, { tables: true, config: { settings: { terms_accepted: '' }, responders: { accept_terms: { __error: 'No connection.' } } } });
  assert.equal(await text(page, '#termsText'), 'ORVALE\nEnglish terms');
  await page.check('#termsCheck');
  await page.click('#termsBtn');
  const [d] = await dialogs(page);
  assert.equal(d.message, 'No connection.');
  await page.waitForFunction(() => !document.getElementById('termsBtn').disabled);
  assert.ok(await visible(page, '#terms'));
  await closePage(page);
});

test('a signed_out status and sign-out both return to the sign-in screen', async () => {
  const page = await openPage(env, {});
  await page.evaluate(() => { window.__bridge.db.state.signedIn = false; });
  await emit(page, 'status', { message: 'Your session ended.', state: 'signed_out' });
  await page.waitForSelector('#signin:not(.hidden)');
  assert.ok(!(await visible(page, '#app')));
  await closePage(page);

  const page2 = await openPage(env, {});
  await page2.click('.nav-btn[data-tab="settings"]');
  await page2.click('#logoutBtn');
  await page2.waitForSelector('#signin:not(.hidden)');
  assert.equal((await calls(page2, 'logout')).length, 1);
  await closePage(page2);
});

test('macOS-only elements stay hidden on linux and show for macos', async () => {
  for (const [os, shown] of [['linux', false], ['macos', true]]) {
    const page = await openPage(env, { config: { state: { os }, settings: { onboarded: false } } });
    await page.click('#obNext');
    assert.equal(await visible(page, '#obMacNote'), shown, os);
    await closePage(page);
  }
});

test('the theme button flips the theme at once and saves without reloading', async () => {
  const page = await openPage(env, {});
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await page.click('#themeBtn');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  const [saved] = await waitForCall(page, 'save_settings');
  assert.equal(saved.settings.theme, 'dark');
  assert.equal((await calls(page, 'get_state')).length, 1);
  await closePage(page);
});

test('help opens the maker’s page, in Bulgarian when the page is', async () => {
  for (const [ui, url] of [['en', 'https://kestrune.com/orvale/help'], ['bg', 'https://kestrune.com/orvale/help?lang=bg']]) {
    const page = await openPage(env, { tables: true, config: { settings: { ui_language: ui } } });
    await page.click('#helpBtn');
    assert.deepEqual(await waitForCall(page, 'open_url'), [{ url }]);
    await closePage(page);
  }
});

test('navigation shows one tab, marks its button and runs its loader', async () => {
  const page = await openPage(env, {});
  const loaders = { meeting: 'history', insights: 'stats', dictionary: 'entries', snippets: 'entries', transforms: 'history', scratchpad: 'scratchpad', history: 'groups' };
  for (const [tab, command] of Object.entries(loaders)) {
    const before = (await calls(page, command)).length;
    await page.click(`.nav-btn[data-tab="${tab}"]`);
    await waitForCall(page, command, before + 1);
    const shown = await page.$$eval('.tab', (s) => s.filter((x) => !x.classList.contains('hidden')).map((x) => x.id));
    assert.deepEqual(shown, ['tab-' + tab]);
    const active = await page.$$eval('.nav-btn.active', (b) => b.map((x) => x.dataset.tab));
    assert.deepEqual(active, [tab]);
  }
  const [dict, snip] = (await calls(page, 'entries')).slice(-2);
  assert.deepEqual([dict, snip], [{ kind: 'dictionary' }, { kind: 'snippets' }]);

  // The banner's button opens Style; the close button hides the banner.
  await page.click('.nav-btn[data-tab="home"]');
  await page.click('#startNow');
  assert.ok(await visible(page, '#tab-style'));
  await page.click('.nav-btn[data-tab="home"]');
  await page.click('#bannerClose');
  assert.ok(!(await visible(page, '#banner')));
  await closePage(page);
});

test('prettyShortcut, esc and dayLabel', async () => {
  const page = await openPage(env, { tables: true });
  const shortcuts = await page.evaluate(() => [
    prettyShortcut('CommandOrControl+Alt+Space'),
    prettyShortcut('CommandOrControl+CommandOrControl+A'),
    prettyShortcut('Super+Shift+D'),
    prettyShortcut('CapsLock'),
    prettyShortcut(''),
    prettyShortcut(undefined),
  ]);
  assert.deepEqual(shortcuts, ['Ctrl + Alt + Space', 'Ctrl + CommandOrControl + A', 'Win + Shift + D', 'CapsLock', '', '']);
  await page.evaluate(() => Object.defineProperty(navigator, 'platform', { get: () => 'MacIntel' }));
  assert.equal(await page.evaluate(() => prettyShortcut('CommandOrControl+Alt+Space')), '⌘ + Alt + Space');

  assert.equal(await page.evaluate(() => esc(`<a href="x">'&'</a>`)), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');

  const labels = await page.evaluate(() => {
    const now = new Date();
    const at = (days, h) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - days, h).getTime();
    return [dayLabel(at(0, 0)), dayLabel(at(0, 23)), dayLabel(at(1, 12)), dayLabel(at(3, 12)), t('today'), t('yesterday')];
  });
  assert.equal(labels[0], labels[4]);
  assert.equal(labels[1], labels[4]);
  assert.equal(labels[2], labels[5]);
  assert.match(labels[3], /^[A-Z][a-z]+day, [A-Z][a-z]+ \d+$/);
  await closePage(page);
});
