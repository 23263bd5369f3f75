// The Settings form, the microphone test and the four-step first-run setup.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openPage, calls, waitForCall, text, visible, tx, dialogs } from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

const FULL = {
  shortcut: 'CapsLock', transform_shortcut: 'CommandOrControl+Alt+Space', hold_to_talk: true,
  languages: ['bg', 'en'], save_history: true, meeting_system_audio: false, ui_language: 'en', polish: true,
  theme: 'light', styles: { work: 'formal' }, cleanup: 'medium', translate_to: 'fr', mic: 'USB Mic',
  sounds: false, launch_at_login: true, close_to_tray: true, tray_hint_shown: true, onboarded: true,
  paste_last_shortcut: 'CommandOrControl+Alt+V', terms_accepted: '1.0', mute_while_dictating: true,
  keep_audio: true, settings_rev: 2,
};

async function openSettings(config) {
  const page = await openPage(env, { config: { mics: ['USB Mic', 'Built-in <Mic>'], ...config } });
  await page.click('.nav-btn[data-tab="settings"]');
  await page.waitForSelector('#setMic option:nth-child(2)', { state: 'attached' });
  return page;
}

// Sets a form control by id: text fields get text, switches a boolean, selects a value.
async function setControl(page, id, value) {
  if (typeof value === 'boolean') await page.setChecked('#' + id, value);
  else if (await page.$eval('#' + id, (n) => n.tagName) === 'SELECT') await page.selectOption('#' + id, value);
  else await page.fill('#' + id, value);
}

async function saveAndRead(page) {
  const before = (await calls(page, 'save_settings')).length;
  await page.click('#saveSettings');
  return (await waitForCall(page, 'save_settings', before + 1))[before].settings;
}

test('the form shows the saved settings, with three switches on when missing', async () => {
  const partial = { ...FULL, cleanup: '', mic: 'Unplugged mic' };
  delete partial.close_to_tray;
  delete partial.mute_while_dictating;
  delete partial.keep_audio;
  const page = await openSettings({ settingsReplace: partial });
  const form = await page.evaluate(() => ({
    ui: setUiLanguage.value, mic: setMic.value, translate: setTranslate.value, cleanup: setCleanup.value,
    shortcut: setShortcut.value, langs: setLanguages.value, hold: setHold.checked, sounds: setSounds.checked,
    closeTray: setCloseTray.checked, mute: setMute.checked, keep: setKeepAudio.checked, system: setSystem.checked,
    version: version.textContent, key: shortcutLabel.textContent, trKey: transformLabel.textContent,
  }));
  assert.deepEqual(form, {
    ui: 'en', mic: '', translate: 'fr', cleanup: 'medium', shortcut: 'CapsLock', langs: 'bg, en', hold: true,
    sounds: false, closeTray: true, mute: true, keep: true, system: false, version: 'Orvale 0.5.1',
    key: 'CapsLock', trKey: 'Ctrl + Alt + Space',
  });
  const mics = await page.$$eval('#setMic option', (o) => o.map((x) => [x.value, x.textContent]));
  assert.deepEqual(mics, [['', await tx(page, 'systemDefault')], ['USB Mic', 'USB Mic'], ['Built-in <Mic>', 'Built-in <Mic>']]);
});

test('an empty App language shows Auto, and Auto is stored as "auto"', async () => {
  const page = await openSettings({ state: { installerLanguage: 'en' }, settings: { ui_language: '' } });
  assert.equal(await page.$eval('#setUiLanguage', (s) => s.value), 'auto');
  const saved = await saveAndRead(page);
  assert.equal(saved.ui_language, 'auto');
});

test('Save sends the whole record built from the form', async () => {
  const cases = [
    { name: 'verbatim turns polish off', set: { setCleanup: 'none' }, expect: { cleanup: 'none', polish: false } },
    { name: 'light turns polish on', settings: { polish: false, cleanup: 'none' }, set: { setCleanup: 'light' }, expect: { cleanup: 'light', polish: true } },
    { name: 'languages by blanks and commas', set: { setLanguages: ' de fr,it ,, ' }, expect: { languages: ['de', 'fr', 'it'] } },
    { name: 'a word is no language', set: { setLanguages: 'english' }, expect: { languages: [] } },
    { name: 'a part with other characters is dropped whole', set: { setLanguages: 'en;de, BG' }, expect: { languages: ['bg'] } },
    { name: 'blank shortcut is sent empty', set: { setShortcut: '   ' }, expect: { shortcut: '' } },
    { name: 'shortcuts are trimmed', set: { setTransformShortcut: ' Alt+Space ', setPasteLast: ' Alt+V' }, expect: { transform_shortcut: 'Alt+Space', paste_last_shortcut: 'Alt+V' } },
    { name: 'selects', set: { setMic: 'Built-in <Mic>', setTranslate: '', setUiLanguage: 'bg' }, expect: { mic: 'Built-in <Mic>', translate_to: '', ui_language: 'bg' } },
    {
      name: 'switches',
      set: { setHold: false, setMute: false, setKeepAudio: false, setSounds: true, setLaunch: false, setCloseTray: false, setHistory: false, setSystem: true },
      expect: { hold_to_talk: false, mute_while_dictating: false, keep_audio: false, sounds: true, launch_at_login: false, close_to_tray: false, save_history: false, meeting_system_audio: true },
    },
    { name: 'a disconnected microphone is stored as the default', settings: { mic: 'Gone' }, set: {}, expect: { mic: '' } },
  ];
  for (const c of cases) {
    const page = await openSettings({ settingsReplace: { ...FULL, ...c.settings } });
    for (const [id, v] of Object.entries(c.set)) await setControl(page, id, v);
    const saved = await saveAndRead(page);
    assert.deepEqual(saved, { ...FULL, ...c.settings, ...c.expect }, c.name);
  }
});

test('a successful save says so and reloads; a refused one keeps the form', async () => {
  const page = await openSettings({ settingsReplace: FULL });
  await page.fill('#setShortcut', 'Alt+Space');
  await page.click('#saveSettings');
  await page.waitForFunction(() => setShortcut.value === 'Alt+Space' && settingsMsg.textContent !== '');
  assert.equal(await text(page, '#settingsMsg'), ' ' + await tx(page, 'saved'));
  await waitForCall(page, 'get_state', 2);
  assert.equal(await text(page, '#shortcutLabel'), 'Alt + Space');

  await page.evaluate(() => { window.__bridge.overrides.save_settings = { __error: 'This shortcut cannot be used: taken' }; });
  await page.fill('#setShortcut', 'Ctrl+C');
  await page.click('#saveSettings');
  await page.waitForFunction(() => settingsMsg.textContent === ' This shortcut cannot be used: taken');
  assert.equal(await page.$eval('#setShortcut', (i) => i.value), 'Ctrl+C');
  assert.equal((await calls(page, 'get_state')).length, 2);
});

test('the Settings microphone test starts, stops, and a refusal leaves it off', async () => {
  const page = await openSettings({});
  await page.selectOption('#setMic', 'USB Mic');
  await page.click('#micTest');
  assert.deepEqual(await waitForCall(page, 'mic_test_start'), [{ mic: 'USB Mic' }]);
  assert.ok(await visible(page, '#micTestRow'));
  await page.click('.nav-btn[data-tab="home"]');
  assert.equal((await calls(page, 'mic_test_stop')).length, 0, 'keeps running on other tabs');
  await page.click('.nav-btn[data-tab="settings"]');
  await page.click('#micTest');
  await waitForCall(page, 'mic_test_stop');
  assert.ok(!(await visible(page, '#micTestRow')));

  await page.evaluate(() => { window.__bridge.overrides.mic_test_start = { __error: 'A recording is running.' }; });
  await page.click('#micTest');
  const [d] = await dialogs(page);
  assert.equal(d.message, 'A recording is running.');
  await page.waitForSelector('#micTestRow.hidden', { state: 'attached' });
  await page.click('#micTest');
  assert.equal((await calls(page, 'mic_test_start')).length, 3, 'the next press starts again');
});

test('hiding or leaving the page stops a running microphone test', async () => {
  const hide = () => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  };
  const leave = () => window.dispatchEvent(new PageTransitionEvent('pagehide'));
  for (const [name, fn] of [['hidden', hide], ['pagehide', leave]]) {
    const page = await openSettings({});
    await page.click('#micTest');
    await waitForCall(page, 'mic_test_start');
    await page.evaluate(fn);
    await waitForCall(page, 'mic_test_stop');
    assert.ok(!(await visible(page, '#micTestRow')), name);
    await page.evaluate(fn);
    assert.equal((await calls(page, 'mic_test_stop')).length, 1, `${name}: stops once`);
  }
});

test('Run the setup again opens the setup without changing a setting', async () => {
  const page = await openSettings({});
  await page.click('#rerunSetup');
  await page.waitForSelector('#setup:not(.hidden)');
  assert.ok(!(await visible(page, '#app')));
  assert.equal((await calls(page, 'save_settings')).length, 0);
});

/* ---------- first-run setup ---------- */

async function openSetup(settings = {}) {
  const page = await openPage(env, { config: { mics: ['USB Mic', 'Headset'], settingsReplace: { ...FULL, onboarded: false, ...settings } } });
  await page.waitForSelector('#setup:not(.hidden)');
  await waitForCall(page, 'mic_test_start');
  return page;
}

const step = (page) => page.$eval('.ob-step:not(.hidden)', (s) => Number(s.dataset.step));

test('the setup opens on step 1 with the saved values and tests the microphone', async () => {
  const page = await openSetup();
  assert.equal(await step(page), 1);
  assert.deepEqual(await calls(page, 'mic_test_start'), [{ mic: 'USB Mic' }]);
  assert.equal(await page.$eval('#obShortcut', (i) => i.value), 'CapsLock');
  assert.ok(await page.$eval('#obHold', (i) => i.checked));
  const chips = await page.$$eval('#obLangs .chip', (c) => c.map((x) => x.dataset.code + (x.classList.contains('on') ? '*' : '')));
  assert.deepEqual(chips, ['bg*', 'en*', 'ru', 'de', 'fr', 'es', 'it', 'tr', 'el', 'ro', 'pl', 'uk', 'sr', 'nl', 'pt']);
  assert.equal(await page.$eval('#obBack', (b) => getComputedStyle(b).visibility), 'hidden');
  assert.equal(await page.$$eval('#obProgress .on', (s) => s.length), 1);

  await page.selectOption('#obMic', 'Headset');
  assert.deepEqual((await waitForCall(page, 'mic_test_start', 2))[1], { mic: 'Headset' });
});

test('walking the steps: tests only on step 1, saves on step 4, finishes on Done', async () => {
  const page = await openSetup();
  await page.click('#obNext');
  assert.equal(await step(page), 2);
  await waitForCall(page, 'mic_test_stop');
  assert.equal(await page.$eval('#obBack', (b) => getComputedStyle(b).visibility), 'visible');
  await page.fill('#obShortcut', ' Alt+Space ');
  await page.uncheck('#obHold');
  await page.click('#obNext');
  assert.equal(await step(page), 3);
  await page.click('#obLangs .chip[data-code="bg"]');
  await page.click('#obLangs .chip[data-code="de"]');
  await page.click('#obNext');
  assert.equal(await step(page), 4);
  assert.equal(await text(page, '#obNext'), await tx(page, 'obDone'));
  assert.equal(await page.$$eval('#obProgress .on', (s) => s.length), 4);
  const [early] = await waitForCall(page, 'save_settings');
  assert.deepEqual(early.settings, { ...FULL, onboarded: false, shortcut: 'Alt+Space', hold_to_talk: false, languages: ['en', 'de'], mic: 'USB Mic' });
  assert.equal(await text(page, '#obKey'), 'Alt + Space');
  assert.ok(await page.$eval('#obTry', (n) => n === document.activeElement));

  assert.ok(!(await visible(page, '#obGreat')));
  await page.fill('#obTry', '  hi ');
  assert.ok(!(await visible(page, '#obGreat')));
  await page.fill('#obTry', 'hey');
  assert.ok(await visible(page, '#obGreat'));

  await page.click('#obBack');
  assert.equal(await step(page), 3);
  await page.click('#obNext');
  const stops = (await calls(page, 'mic_test_stop')).length;
  await page.click('#obNext');
  await page.waitForSelector('#app:not(.hidden)');
  const last = (await calls(page, 'save_settings')).at(-1);
  assert.equal(last.settings.onboarded, true);
  assert.ok((await calls(page, 'mic_test_stop')).length > stops);
});

test('skipping on step 1 keeps the saved languages and shortcut and still finishes', async () => {
  const page = await openSetup();
  await page.click('#obNext');
  await page.fill('#obShortcut', '   ');
  await page.click('#obNext');
  await page.click('#obLangs .chip[data-code="bg"]');
  await page.click('#obLangs .chip[data-code="en"]');
  await page.click('#obBack');
  await page.click('#obBack');
  assert.equal(await step(page), 1);
  await page.click('#obSkip');
  await page.waitForSelector('#app:not(.hidden)');
  const [saved] = await calls(page, 'save_settings');
  assert.deepEqual(saved.settings, { ...FULL, onboarded: true, mic: 'USB Mic' });
});

test('a refused setup save is alerted and the setup opens again', async () => {
  const page = await openPage(env, {
    config: { settingsReplace: { ...FULL, onboarded: false }, responders: { save_settings: { __error: 'This shortcut cannot be used: busy' } } },
  });
  await page.waitForSelector('#setup:not(.hidden)');
  await page.click('#obSkip');
  const [d] = await dialogs(page);
  assert.equal(d.message, 'This shortcut cannot be used: busy');
  await waitForCall(page, 'get_state', 2);
  await page.waitForSelector('#setup:not(.hidden)');
  assert.equal(await step(page), 1);
});

test('the setup’s microphone test stops while the page is hidden and resumes after', async () => {
  const page = await openSetup();
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await waitForCall(page, 'mic_test_stop');
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  assert.deepEqual((await waitForCall(page, 'mic_test_start', 2))[1], { mic: 'USB Mic' });
});
