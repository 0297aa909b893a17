// Signing in on the service's site in the program's own `web` window, against
// the fake service, and what the site's windows may load and open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { here, invoke, makeFolders, needsService, sourceRoot, start, startDisplay, startService, waitFor, withProgram } from './program.mjs';

// A display of the test's own (startDisplay): the site window is titled "VEXA" like
// the main window, and other page tests close windows by that title on the shared display.

// Asks the windows titled `title` to close as a window manager's close button
// does; gives how many there were.
function closeWindows(screen, title) {
  const asked = execFileSync('python3', [join(here, 'close_window.py'), title], {
    env: { ...process.env, DISPLAY: screen.display },
    encoding: 'utf8',
  });
  return Number(asked.trim());
}

// The program's settings: the Global region, setup done, pointed at the fake
// service, on a display of its own.
function prepare(folders, service, screen) {
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true }));
  Object.assign(folders.env, service.env, { DISPLAY: screen.display });
}

// Scripts one answer of the fake service (pages of the site included).
async function answer(page, route, html) {
  const ok = await page.evaluate(
    async (route, html) => {
      const r = await fetch('/__fake/answer', {
        method: 'POST',
        body: JSON.stringify({ method: 'GET', route, answer: { status: 200, body: html, content_type: 'text/html' } }),
      });
      return r.ok;
    },
    route,
    html,
  );
  assert.equal(ok, true);
}

async function pageAt(browser, prefix) {
  return waitFor(`a page at ${prefix}`, async () => {
    for (const p of await browser.pages()) if (p.url().startsWith(prefix)) return p;
    return null;
  });
}

test('signing in on the site in the web window signs the program in', needsService, async () => {
  const folders = makeFolders();
  const service = await startService(folders);
  const screen = await startDisplay();
  prepare(folders, service, screen);
  try {
    await withProgram({ folders }, async ({ page: main, app }) => {
      const site = new URL(service.base).hostname;
      assert.deepEqual(await invoke(main, 'app_state', {}), {
        ok: true,
        value: { region: 'global', site, lookup_shortcut: 'Alt+Shift+B', meeting_prep_available: false, meeting_prep_on: false },
      });
      assert.deepEqual(await invoke(main, 'app_account', {}), { ok: false, error: 'signed_out' });

      assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
      const web = await pageAt(app.browser, `${service.base}/chat`);
      await web.waitForSelector('#sign-in');
      assert.equal(await web.$eval('#state', (e) => e.textContent), 'Signed out');
      // The site's pages never reach the program's commands.
      assert.equal(await web.evaluate(() => typeof window.vexa), 'undefined');

      await Promise.all([web.waitForNavigation(), web.click('#sign-in')]);
      assert.equal(await web.$eval('#state', (e) => e.textContent), 'Signed in');

      const account = await waitFor('the account', async () => {
        const a = await invoke(main, 'app_account', {});
        return a.ok ? a : null;
      });
      assert.deepEqual(account, { ok: true, value: { name: 'Demo User', credits: 120 } });

      // Signing in again shows the same window; there is still only one.
      assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
      await new Promise((r) => setTimeout(r, 500));
      const sitePages = (await app.browser.pages()).filter((p) => p.url().startsWith(service.base));
      assert.equal(sitePages.length, 1);

      // Signing out on the site signs the program out.
      await web.waitForSelector('#sign-out');
      await Promise.all([web.waitForNavigation(), web.click('#sign-out')]);
      await waitFor('the sign-out', async () => (await invoke(main, 'app_account', {})).error === 'signed_out');

      // Closed by the user, the web window is gone but remembered; the next sign-in builds it again.
      assert.equal(closeWindows(screen, 'VEXA'), 2, 'the main window and the web window');
      await waitFor('the web window to close', async () => !(await app.browser.pages()).some((p) => p.url().startsWith(service.base)));
      const states = JSON.parse(readFileSync(join(dirname(folders.settingsFile), '.window-state.json'), 'utf8'));
      assert.deepEqual(Object.keys(states).sort(), ['main', 'web']);
      assert.ok(states.web.width >= 960 && states.web.height >= 640, JSON.stringify(states.web));
      assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
      await pageAt(app.browser, `${service.base}/chat`);
    });
  } finally {
    service.stop();
    screen.stop();
    folders.remove();
  }
});

// Fails on the current build (the sign-in is not found after the restart, or the end is not clean): to be
// mended before the clean end and the kept sign-in can be counted as done.
test('a sign-in ended by SIGTERM within 2 s is still there at the next start, from the first call', needsService, async () => {
  const folders = makeFolders();
  const service = await startService(folders);
  const screen = await startDisplay();
  prepare(folders, service, screen);
  const windowState = join(dirname(folders.settingsFile), '.window-state.json');
  let app = await start(folders);
  try {
    const main = await app.mainPage();
    assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
    const web = await pageAt(app.browser, `${service.base}/chat`);
    await web.waitForSelector('#sign-in');
    await Promise.all([web.waitForNavigation(), web.click('#sign-in')]);
    await waitFor('the account', async () => (await invoke(main, 'app_account', {})).ok);
    const signedIn = Date.now();
    const end = app.end('SIGTERM');
    assert.ok(Date.now() - signedIn < 2000);
    assert.deepEqual(await end, { code: 0, signal: null });
    assert.ok(existsSync(windowState), 'the window state is saved');
    assert.match(folders.log(), /SIGTERM received, quitting/);
  } finally {
    await app.stop();
  }

  app = await start(folders);
  try {
    const main = await app.mainPage();
    // No page action first: the mirror holds the stored sign-in before the first call.
    assert.deepEqual(await invoke(main, 'app_account', {}), { ok: true, value: { name: 'Demo User', credits: 120 } });
    // Signing out on the site still signs the program out.
    assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
    const web = await pageAt(app.browser, `${service.base}/chat`);
    await web.waitForSelector('#sign-out');
    await Promise.all([web.waitForNavigation(), web.click('#sign-out')]);
    await waitFor('the sign-out', async () => (await invoke(main, 'app_account', {})).error === 'signed_out');
  } finally {
    await app.stop();
    service.stop();
    screen.stop();
    folders.remove();
  }
});

test('the site window keeps its pages, opens pop-ups and hands other sites to the system', needsService, async () => {
  const folders = makeFolders();
  const service = await startService(folders);
  const screen = await startDisplay();
  prepare(folders, service, screen);
  // The system's browser, as the desktop finds it: a program named by $BROWSER.
  const opened = join(folders.root, 'opened.txt');
  const browserScript = join(folders.root, 'browser.sh');
  writeFileSync(browserScript, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  chmodSync(browserScript, 0o755);
  folders.env.BROWSER = browserScript;
  const handed = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  try {
    await withProgram({ folders }, async ({ page: main, app }) => {
      // The same service under another name counts as another site.
      const other = service.base.replace('127.0.0.1', 'localhost');
      assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
      const web = await pageAt(app.browser, `${service.base}/chat`);
      await answer(
        web,
        '/links',
        `<!doctype html><title>Links</title>
         <a id="elsewhere" href="${other}/news?id=1">news</a>
         <a id="here" href="/chat">chat</a>`,
      );
      await web.goto(`${service.base}/links`);

      // A link to another site goes to the system's browser; the page stays.
      await web.click('#elsewhere');
      await waitFor('the system browser', () => handed().includes(`${other}/news?id=1`));
      assert.equal(web.url(), `${service.base}/links`);

      // A link on the same site stays in the window.
      await Promise.all([web.waitForNavigation(), web.click('#here')]);
      assert.equal(web.url(), `${service.base}/chat`);

      // A pop-up with a size opens as a window of the program, even for another site.
      await web.evaluate((u) => void window.open(u, 'signin', 'width=520,height=440'), `${other}/chat`);
      const popup = await pageAt(app.browser, `${other}/chat`);
      await popup.waitForSelector('#sign-in');
      assert.equal(await popup.evaluate(() => typeof window.vexa), 'undefined');
      assert.deepEqual(await popup.evaluate(() => [window.innerWidth, window.innerHeight]), [520, 440]);
      // Its title follows the page's: the window manager finds it by that title and closes it.
      assert.equal(closeWindows(screen, 'VEXA (fake service)'), 1);
      await waitFor('the pop-up to close', async () => !(await app.browser.pages()).some((p) => p.url().startsWith(`${other}/chat`)));

      // A pop-up also closes itself when its page says so.
      await web.evaluate((u) => void window.open(u, 'signin', 'width=520,height=440'), `${other}/chat?again`);
      const again = await pageAt(app.browser, `${other}/chat?again`);
      await again.waitForSelector('#sign-in');
      await again.evaluate(() => window.close());
      await waitFor('the pop-up to close itself', async () => !(await app.browser.pages()).some((p) => p.url().startsWith(`${other}/chat`)));

      // Without a size, another site's address is the system's. (Without "noopener" the
      // denied window would sit paused for the test's debugger, and its opener with it.)
      await web.evaluate((u) => void window.open(u, '_blank', 'noopener'), `${other}/report`);
      await waitFor('the system browser', () => handed().includes(`${other}/report`));

      // A scheme the site windows do not know is blocked where it is asked for.
      await web.evaluate(() => void window.open('ftp://example.com/x', '_blank', 'noopener'));
      await web.evaluate(() => {
        location.href = 'ftp://example.com/y';
      });
      await waitFor('the refusals in the log', () => {
        const log = folders.log();
        return log.includes('refused a pop-up to a ftp: link') && log.includes('blocked navigation to a ftp: link');
      });
      assert.equal(web.url(), `${service.base}/chat`);
    });
  } finally {
    service.stop();
    screen.stop();
    folders.remove();
  }
});

// The main window's rules take effect once the window's builder attaches them.
const mainRulesAttached = readFileSync(join(sourceRoot, 'src', 'shell', 'windows.cpp'), 'utf8').includes('attach_main_rules');

test('the main window loads only our pages and sends the rest where it belongs', {
  skip: needsService.skip || (!mainRulesAttached && 'the main window does not attach its link rules yet'),
}, async () => {
  const folders = makeFolders();
  const service = await startService(folders);
  const screen = await startDisplay();
  prepare(folders, service, screen);
  const opened = join(folders.root, 'opened.txt');
  const browserScript = join(folders.root, 'browser.sh');
  writeFileSync(browserScript, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  chmodSync(browserScript, 0o755);
  folders.env.BROWSER = browserScript;
  const handed = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  try {
    await withProgram({ folders }, async ({ page: main, app }) => {
      const screen = main.url();
      const other = service.base.replace('127.0.0.1', 'localhost');

      // The service's site opens in the web window; the screen stays.
      await main.evaluate((u) => {
        location.href = u;
      }, `${service.base}/chat?from=screen`);
      const web = await pageAt(app.browser, `${service.base}/chat?from=screen`);
      await web.waitForSelector('#sign-in');
      assert.equal(main.url(), screen);

      // Another site goes to the system's browser, from a navigation or a new window.
      await main.evaluate((u) => {
        location.href = u;
      }, `${other}/a`);
      await main.evaluate((u) => void window.open(u, '_blank', 'noopener'), `${other}/b`);
      await waitFor('the system browser', () => handed().includes(`${other}/a`) && handed().includes(`${other}/b`));

      // Other schemes are blocked, and so is a new window for one of our own pages.
      await main.evaluate(() => {
        location.href = 'ftp://example.com/x';
      });
      await main.evaluate(() => void window.open('vexa://app/app.html', '_blank', 'noopener'));
      await waitFor('the refusals in the log', () => {
        const log = folders.log();
        return (
          log.includes('blocked a link to a ftp: address from an app screen') &&
          log.includes('blocked a link to a vexa: address from an app screen')
        );
      });
      assert.equal(main.url(), screen);
      assert.equal((await app.browser.pages()).filter((p) => p.url().startsWith('vexa://')).length, 1);

      // Our own pages still load in it.
      await Promise.all([main.waitForNavigation(), main.evaluate(() => (location.href = 'vexa://app/setup.html'))]);
      assert.equal(main.url(), 'vexa://app/setup.html');
    });
  } finally {
    service.stop();
    screen.stop();
    folders.remove();
  }
});
