// Screenshots of every screen and tab, light and dark, in English and Bulgarian, into
// test-output/screenshots/ (for looking at, and for picking the README's pictures).
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startEnv, openPage, emit, row, todayAt, DAY } from './harness.mjs';

const OUT = fileURLToPath(new URL('../../test-output/screenshots/', import.meta.url));
const TABS = ['home', 'meeting', 'insights', 'dictionary', 'snippets', 'style', 'transforms', 'scratchpad', 'history', 'settings'];

let env;
before(async () => {
  mkdirSync(OUT, { recursive: true });
  env = await startEnv();
});
after(async () => { await env.close(); });
afterEach(() => env.assertNoErrors());

function demo() {
  const today = Math.floor(Date.now() / DAY);
  const heat = Array.from({ length: 182 }, (_, i) => ((i * 37) % 11 > 6 ? ((i * 53) % 400) + 20 : 0));
  return {
    history: [
      row({ id: 1, created: todayAt(9.5), text: 'Hi Maria, the offer goes out by the end of the day. Let me know if you have any questions!', raw: 'hi maria the offer goes out by end of day let me know if you have questions', app: 'Thunderbird', liked: true }),
      row({ id: 2, created: todayAt(9.2), text: 'Remind me to book the train tickets for Friday.', app: 'Slack', group: 'Personal', audio: true }),
      row({ id: 3, created: todayAt(8.8), failed: true, audio: true, text: '', app: 'Firefox' }),
      row({ id: 4, created: todayAt(8.1), kind: 'transform', text: '• Budget approved\n• Launch moved to May\n• Hiring two engineers', raw: 'turn into a bullet list\n\n…' }),
      row({ id: 5, created: todayAt(10), kind: 'meeting', seconds: 1860, text: 'Speaker 1: Let us start with the launch plan.\nSpeaker 2: Marketing is ready; the store page goes live on Monday.\nSpeaker 1: Great, then we ship on Tuesday.', summary: '## Launch sync\nLaunch plan for May\n- Store page goes live on **Monday**\n- Release ships on **Tuesday**\n- Marketing is ready' }),
      row({ id: 6, created: todayAt(-15), text: 'The quarterly report is attached; numbers are up twelve percent.', app: 'Thunderbird', group: 'Clients' }),
      row({ id: 7, created: todayAt(-16), kind: 'meeting', seconds: 640, text: 'Speaker 1: Quick check-in about the design review.' }),
    ],
    entries: {
      dictionary: [{ id: 1, phrase: 'Kestrune', replacement: '', created: 3 }, { id: 2, phrase: 'btw', replacement: 'by the way', created: 2 }],
      snippets: [{ id: 3, phrase: 'my address', replacement: '12 Linden Street, Sofia 1000', created: 1 }],
    },
    pending: [{ id: '1', kind: 'dictation', created: todayAt(7.5), app: 'Slack', category: 'work', seconds: 6.4 }],
    mics: ['USB Microphone', 'Built-in Audio Analog Stereo'],
    scratchpad: 'Ideas for the launch post\n\n- lead with the offline queue\n- a short demo video\n- thank the beta testers',
    stats: {
      categories: { email: 42, work: 31, ai: 18, personal: 9 }, count: 112, fixes: 87, heat, longest: 14,
      meetings: 12, minutes: 96, streak: 6, today, week: 2340, words: 18452, wpm: 142,
    },
  };
}

async function shoot(page, name, minBytes = 2000) {
  const file = `${OUT}${name}.png`;
  await page.screenshot({ path: file, animations: 'disabled' });
  assert.ok(statSync(file).size > minBytes, name);
}

for (const lang of ['en', 'bg']) {
  for (const theme of ['light', 'dark']) {
    test(`screens and tabs, ${lang} ${theme}`, async () => {
      const settings = { ui_language: lang, theme };
      const name = (screen) => `${lang}-${theme}-${screen}`;

      let page = await openPage(env, { config: { state: { signedIn: false, installerLanguage: '' }, settings: { ...settings, ui_language: '' } } });
      await page.evaluate((th) => { document.documentElement.dataset.theme = th; }, theme);
      await shoot(page, name('language'));

      page = await openPage(env, { config: { state: { signedIn: false }, settings } });
      await page.click('#loginBtn');
      await page.waitForSelector('#loginCode:not(.hidden)');
      await shoot(page, name('signin'));

      page = await openPage(env, { config: { settings: { ...settings, terms_accepted: '' } } });
      await shoot(page, name('terms'));

      page = await openPage(env, { config: { ...demo(), settings: { ...settings, onboarded: false } } });
      await emit(page, 'mic-level', 0.55);
      for (let step = 1; step <= 4; step++) {
        if (step > 1) await page.click('#obNext');
        if (step === 4) await page.fill('#obTry', 'Testing one two three');
        await shoot(page, name(`setup-${step}`));
      }

      page = await openPage(env, { config: { ...demo(), settings } });
      await page.waitForSelector('#homeList .row-item');
      await emit(page, 'status', { message: '', state: 'listening' });
      await emit(page, 'transcript', 'Remind me to call the bank tomorrow morning');
      await emit(page, 'level', 0.6);
      for (const tab of TABS) {
        await page.click(`.nav-btn[data-tab="${tab}"]`);
        if (tab === 'meeting') {
          await page.click('#meetingList .meeting-entry');
          await page.waitForSelector('#meetingDetail:not(.hidden)');
        }
        if (tab === 'insights') await page.waitForSelector('#heatmap .cell:not(.blank)');
        if (tab === 'history') await page.waitForSelector('#historyList .row-item');
        if (tab === 'style') await page.waitForSelector('#styleOptions .style-card');
        if (tab === 'dictionary' || tab === 'snippets') await page.waitForSelector(`#tab-${tab} .entry`);
        if (tab === 'scratchpad') await page.waitForFunction(() => document.getElementById('pad').value !== '');
        await shoot(page, name(tab));
      }
    });
  }
}

test('overlay states', async () => {
  const page = await openPage(env, { path: '/pill.html', wait: '#pill .bar:nth-child(13)', viewport: { width: 150, height: 44 } });
  await page.evaluate(() => { document.body.style.background = '#8a8693'; });
  await shoot(page, 'pill-idle', 100);
  await emit(page, 'status', { message: '', state: 'listening' });
  await emit(page, 'level', 0.8);
  await shoot(page, 'pill-listening', 100);
  await emit(page, 'status', { message: '', state: 'transcribing' });
  await shoot(page, 'pill-transcribing', 100);
});
