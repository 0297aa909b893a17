// The menu-bar panel in the real program against the fake service, in English
// and Chinese: the account line, the running and ready lists, and the commands
// that hide it and open something in the main window. No tray host runs here:
// the test build takes SIGUSR1 as a left click on a tray icon.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, needsService, privateDisplay, waitFor } from './program.mjs';
import { script, signIn, watchErrors, withService } from './shell_support.mjs';
import { expectShowsPage, needsScreen, windowShowing } from './screen_grab.mjs';

const HOUR = 3600000;

function ago(ms) {
  return new Date(Date.now() - ms).toISOString().replace(/\.\d+Z$/, 'Z');
}

function task(id, title, status, finishedAgo) {
  return {
    task_id: id,
    title,
    status,
    state: status,
    slug: 'deal-scan',
    created_at: ago(finishedAgo + 10 * 60000),
    finished_at: status === 'running' ? null : ago(finishedAgo),
  };
}

// Five recent reports (one needs the user), one from yesterday and one running.
const TASKS = [
  task('run-1', 'Zeta Bio market map', 'running', 0),
  task('need-1', 'Beta licensing terms', 'failed', 2 * HOUR),
  task('done-1', 'Acme Bio deal scan', 'done', 1 * HOUR),
  task('old-1', 'Old deal scan', 'done', 25 * HOUR),
  task('done-2', 'Gamma Tx deal scan', 'done', 3 * HOUR),
  task('done-3', 'Delta Bio deal scan', 'done', 4 * HOUR),
  task('done-4', 'Epsilon deal scan', 'done', 5 * HOUR),
];

// Clicks the tray icon: the program toggles the panel; resolves with the panel's page.
// A click within 400 ms of the panel hiding is ignored, so the test waits first.
async function clickTray(run) {
  await new Promise((r) => setTimeout(r, 500));
  run.app.child.kill('SIGUSR1');
  return waitFor('the panel', async () => {
    for (const p of await run.app.browser.pages()) if (p.url() === 'vexa://app/panel.html') return p;
    return null;
  });
}

async function shown(page) {
  return page.evaluate(() => document.visibilityState === 'visible');
}

// What the panel shows: its account line, buttons and lists as text.
function read(panel) {
  return panel.evaluate(() => {
    const rows = (sel) =>
      [...document.querySelectorAll(`${sel} > *`)].map((r) =>
        r.classList.contains('panel-item')
          ? [r.querySelector('.dot').className.split(' ')[1], r.querySelector('.row-title').textContent,
             r.querySelector('.row-sub')?.textContent ?? '', r.querySelector('.row-action')?.textContent ?? '']
          : r.textContent,
      );
    return {
      connection: document.querySelector('.panel-connection').textContent,
      connected: document.querySelector('.panel-connection').classList.contains('is-ok'),
      signIn: !document.querySelector('.panel-sign-in').hidden,
      lookup: document.querySelector('.panel-lookup').textContent,
      ask: document.querySelector('.panel-ask').textContent,
      labels: [...document.querySelectorAll('.panel-label, .panel-link')].map((e) => e.textContent),
      running: rows('.running-list'),
      ready: rows('.ready-list'),
      meeting: !document.querySelector('.meeting-section').hidden,
    };
  });
}

const TEXTS = {
  en: {
    signedOut: 'Not signed in',
    connected: (site) => `Connected · ${site}`,
    lookup: 'Look up Alt+Shift+B',
    ask: 'Ask VEXA Ctrl+K',
    labels: ['Running', 'Ready', 'Next meeting', 'Open VEXA', 'Deal folders', 'Settings', 'Quit VEXA'],
    nothingRunning: 'Nothing running.',
    nothingReady: 'Nothing new in the last day.',
    needsYou: 'Needs you',
    answer: 'Answer',
    open: 'Open',
  },
  zh: {
    signedOut: '未登录',
    connected: (site) => `已连接 · ${site}`,
    lookup: '速查 Alt+Shift+B',
    ask: '询问 VEXA Ctrl+K',
    labels: ['进行中', '已完成', '下一场会议', '打开 VEXA', '交易文件夹', '设置', '退出 VEXA'],
    nothingRunning: '没有进行中的任务。',
    nothingReady: '过去一天没有新完成的内容。',
    needsYou: '待处理',
    answer: '处理',
    open: '打开',
  },
};

for (const lang of ['en', 'zh']) {
  const t = TEXTS[lang];
  // On a display of its own with a window manager: the panel hides when it
  // loses the focus, and the other page tests' windows would take it.
  test(`the panel's account line and lists, on screen (${lang})`, needsScreen, async () => {
    const x = await privateDisplay();
    try {
      await withService({ lang, args: ['--background'], env: { DISPLAY: x.display } }, async (run) => {
        await script(run.service, 'GET', '/api/reports/tasks', { status: 200, json: { items: TASKS } });
        const main = run.page;
        await main.waitForFunction(() => document.readyState === 'complete');
        // With no tray icon the panel opens at the pointer: at the top, as under a tray there.
        x.tool('xdotool', ['mousemove', '800', '20']);
        const panel = await clickTray(run);
        const errors = watchErrors(panel);
        await waitFor('the panel drawn', async () => {
          const now = await read(panel);
          return now.connection !== '' && now.running.length > 0 && now.ready.length > 0;
        });
        await waitFor('the panel shown', () => shown(panel));

        // Signed out: the service lists fail and show their empty states; no meetings here.
        const out = await read(panel);
        assert.equal(out.connection, t.signedOut);
        assert.equal(out.connected, false);
        assert.equal(out.signIn, true);
        assert.equal(out.lookup, t.lookup);
        assert.equal(out.ask, t.ask);
        assert.deepEqual(out.labels, t.labels);
        assert.deepEqual(out.running, [t.nothingRunning]);
        assert.deepEqual(out.ready, [t.nothingReady]);
        assert.equal(out.meeting, false);
        // The screen shows it from its first showing.
        await expectShowsPage(x.display, await windowShowing(x.display, panel), panel, `the menu-bar panel (${lang})`);

        // A screen with a folder hides the panel and opens in the main window with its query. The
        // screen drops a folder it does not know from its address at once, so the load is watched.
        const loaded = [];
        main.on('framenavigated', (frame) => frame === main.mainFrame() && loaded.push(frame.url()));
        assert.deepEqual(await invoke(panel, 'app_show_screen', { page: 'deals.html', folder: 7 }), { ok: true, value: null });
        await waitFor('the deal folders', async () => loaded.includes('vexa://app/deals.html?folder=7'));
        await waitFor('the panel hidden', async () => !(await shown(panel)));

        await signIn(run, main);
        const site = (await invoke(main, 'app_state', {})).value.site;
        const again = await clickTray(run);
        assert.equal(again, panel);
        await waitFor('the panel shown again', () => shown(panel));
        // Each showing refreshes the page.
        const inside = await waitFor('connected, with the lists', async () => {
          const now = await read(panel);
          return now.connected && Array.isArray(now.ready[0]) && Array.isArray(now.running[0]) && now;
        });
        assert.equal(inside.connection, t.connected(site));
        assert.equal(inside.signIn, false);
        assert.deepEqual(inside.running, [['dot-info', 'Zeta Bio market map', 'Deal scan', '']]);
        // The last day's first four, in the service's order; yesterday's is not among them.
        assert.deepEqual(inside.ready, [
          ['dot-warn', 'Beta licensing terms', t.needsYou, t.answer],
          ['dot-ok', 'Acme Bio deal scan', 'Deal scan', t.open],
          ['dot-ok', 'Gamma Tx deal scan', 'Deal scan', t.open],
          ['dot-ok', 'Delta Bio deal scan', 'Deal scan', t.open],
        ]);

        // A report's action hides the panel and opens the report.
        await panel.evaluate(() => document.querySelectorAll('.ready-list .row-action')[1].click());
        await waitFor('the report', async () => main.url() === 'vexa://app/report.html?task=done-1');
        await waitFor('the panel hidden', async () => !(await shown(panel)));

        // Ask opens the palette in the main window.
        await clickTray(run);
        await waitFor('the panel shown again', () => shown(panel));
        await panel.click('.panel-ask');
        await waitFor('the palette', async () => main.evaluate(() => !!document.querySelector('.palette-input')));
        await waitFor('the panel hidden', async () => !(await shown(panel)));
        assert.deepEqual(errors, []);

        // Quit ends the program in order, with exit status 0.
        await clickTray(run);
        await waitFor('the panel shown again', () => shown(panel));
        // The page may be gone before the click's evaluation answers.
        await panel.evaluate(() => document.querySelector('.panel-link.quit').click()).catch(() => {});
        await waitFor('the program to end', () => run.app.child.exitCode !== null || run.app.child.signalCode !== null);
        assert.equal(run.app.child.exitCode, 0);
      });
    } finally {
      x.stop();
    }
  });
}
