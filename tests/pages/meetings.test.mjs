// The meetings screen in the real program. This desktop reads no calendar, so
// the screen says preparation is unavailable and lists the saved briefs, in
// English and Chinese; a second test hands the screen a calendar's meetings to
// show how it draws their days, statuses and buttons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { invoke, needsService, waitFor } from './program.mjs';
import { withService } from './shell_support.mjs';

// Saved briefs in a reports folder of the test's, named in the settings.
function writeBriefs(folders, lang) {
  const reports = join(folders.root, 'reports');
  const briefs = join(reports, lang === 'zh' ? '会议简报' : 'Meeting briefs');
  mkdirSync(briefs, { recursive: true });
  const now = Date.now() / 1000;
  const files = [
    ['Meeting brief – Acme Bio – 2026-03-10 1430.docx', now - 7200],
    ['Beta Pharma.DOCX', now - 60],
    ['~$ta Pharma.DOCX', now],
    ['notes.txt', now],
  ];
  for (const [name, time] of files) {
    writeFileSync(join(briefs, name), 'PK');
    utimesSync(join(briefs, name), time, time);
  }
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true, reports_folder: reports }));
}

// The program on the fake service with the saved briefs; opened files are
// recorded by a stand-in for the system's browser.
function withBriefs(lang, body) {
  return withService({ lang, recordOpened: true, prepare: ({ folders }) => writeBriefs(folders, lang) }, body);
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

for (const [lang, words] of Object.entries({
  en: {
    title: 'VEXA · Meetings',
    unavailable: "Meeting prep reads the Mac calendar, so it isn't available on this computer yet.",
    open: 'Open',
  },
  zh: { title: 'VEXA · 会议', unavailable: '会议准备需要读取 Mac 日历，本机暂不支持。', open: '打开' },
})) {
  test(`without a calendar the meetings screen lists the saved briefs (${lang})`, needsService, async () => {
    await withBriefs(lang, async (run) => {
      const page = run.page;
      await page.goto('vexa://app/meetings.html');
      await page.waitForSelector('.brief-row');
      assert.equal(await page.title(), words.title);
      assert.deepEqual(await texts(page, '#meetings'), [words.unavailable]);
      assert.equal(await page.$eval('#status', (e) => e.hidden), true);
      assert.equal(await page.$eval('#toggle', (e) => e.hidden), true);
      // Newest first, without ".docx", lock files or other files.
      assert.deepEqual(await texts(page, '.brief-row .row-title'), [
        'Beta Pharma',
        'Meeting brief – Acme Bio – 2026-03-10 1430',
      ]);
      assert.deepEqual(await texts(page, '.brief-row button'), [words.open, words.open]);

      await page.click('.brief-row button');
      await waitFor('the brief to be opened', () => run.opened().some((line) => line.includes('Beta%20Pharma.DOCX')));

      if (lang === 'en') {
        // Turning it on stores it off, and the state commands say it is unavailable.
        assert.equal((await invoke(page, 'app_set_meeting_prep', { on: true })).ok, true);
        const state = await invoke(page, 'app_state', {});
        assert.equal(state.value.meeting_prep_available, false);
        assert.equal(state.value.meeting_prep_on, false);
        const refused = await invoke(page, 'app_open_meeting_brief', { name: '../notes.txt' });
        assert.equal(refused.error, 'not a meeting brief');
      }
    });
  });
}

test('a calendar\u2019s meetings: days, statuses, skipping and the switch', needsService, async () => {
  await withBriefs('en', async (run) => {
    const page = run.page;
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const at = (days, hour) => new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate() + days, hour).getTime();
    const meeting = (key, startsAt, status, domains, company = null, brief = null) => ({
      key, starts_at: startsAt, domains, status, company, brief,
    });
    const on = {
      available: true,
      on: true,
      calendar: 'granted',
      meetings: [
        meeting('a', Date.now(), 'brief', ['acme.com'], 'Acme Bio', 'Meeting brief – Acme Bio.docx'),
        meeting('b', at(1, 9), 'later', ['beta.org', 'gamma.io']),
        meeting('c', at(1, 11), 'no_outside', []),
        meeting('d', at(3, 10), 'something new', ['delta.com']),
      ],
      briefs: [],
    };
    const off = { available: true, on: false, calendar: 'denied', meetings: [], briefs: [] };
    // The screen's own command calls are answered here; the rest reach the program.
    await page.evaluateOnNewDocument((views) => {
      window.meetingCalls = [];
      let shell;
      Object.defineProperty(window, 'vexaShell', {
        configurable: true,
        get: () => shell,
        set(value) {
          const real = value.invoke;
          value.invoke = (name, args) => {
            if (!['app_meetings', 'app_skip_meeting', 'app_set_meeting_prep'].includes(name)) return real(name, args);
            window.meetingCalls.push([name, args || {}]);
            if (name !== 'app_meetings') return Promise.resolve(null);
            return Promise.resolve(views.length > 1 ? views.shift() : views[0]);
          };
          shell = value;
        },
      });
    }, [off, on]);
    await page.goto('vexa://app/meetings.html');
    const calls = () => page.evaluate(() => window.meetingCalls);

    // Off, with access denied: the notice and the button that turns it on.
    await page.waitForSelector('#turn-on');
    assert.deepEqual(await texts(page, '#meetings p'), [
      'Turn it on to get a one-page brief about an hour or two before meetings with outside companies VEXA knows. macOS will ask once for calendar access.',
      'macOS has calendar access turned off for VEXA. Allow VEXA under System Settings → Privacy & Security → Calendars, then turn meeting prep on here.',
    ]);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'Meeting prep is off');
    assert.equal(await page.$eval('#toggle', (e) => e.hidden), true);
    await page.click('#turn-on');
    // 2.5 s later the screen looks again and finds it on.
    await page.waitForSelector('.meeting-row', { timeout: 10000 });
    assert.deepEqual((await calls()).slice(0, 3), [
      ['app_meetings', {}],
      ['app_set_meeting_prep', { on: true }],
      ['app_meetings', {}],
    ]);
    assert.equal(await page.$eval('#status', (e) => [e.textContent, e.className].join(' | ')), 'Meeting prep is on | status-chip chip-ok');
    assert.equal(await page.$eval('#toggle', (e) => (e.hidden ? '' : e.textContent)), 'Turn off');

    const weekday = new Date(at(3, 10)).toLocaleDateString('en', { weekday: 'long', month: 'long', day: 'numeric' });
    assert.deepEqual(await texts(page, '.meeting-day'), ['Today', 'Tomorrow', weekday]);
    const rows = await page.$$eval('.meeting-row', (items) =>
      items.map((r) => [
        r.dataset.key,
        r.querySelector('.meeting-time').textContent,
        r.querySelector('.row-title').textContent,
        r.querySelector('.row-sub') ? r.querySelector('.row-sub').textContent : '',
        r.querySelector('.status-chip').textContent,
        r.querySelector('button') ? r.querySelector('button').textContent : '',
      ]),
    );
    assert.deepEqual(rows.map((r) => r.slice(2)), [
      ['Acme Bio', 'Saved in Meeting briefs', 'Brief ready', 'Open brief'],
      ['Meeting with beta.org, gamma.io', '', 'Brief about 2 hours before', 'Skip'],
      ['Colleagues only', 'Nobody from another company is invited.', 'No brief needed', ''],
      ['Meeting with delta.com', '', 'Looked at', ''],
    ]);
    assert.match(rows[1][1], /^09:00/);

    // Skip asks for the meeting's key and looks again.
    const before = (await calls()).length;
    await page.click('.meeting-row[data-key="b"] button');
    await waitFor('the skip and the reload', async () => (await calls()).length >= before + 2);
    assert.deepEqual((await calls()).slice(before, before + 2), [['app_skip_meeting', { key: 'b' }], ['app_meetings', {}]]);

    await page.click('#toggle');
    await waitFor('turning it off', async () => (await calls()).some(([n, a]) => n === 'app_set_meeting_prep' && a.on === false));
  });
});
