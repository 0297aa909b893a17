// Signing in on the service's site in the program's own `web` window, against
// the fake service, and what the site's windows may load and open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { binary, invoke, makeFolders, start, waitFor } from './program.mjs';

const fakeService = process.env.VEXA_FAKE_SERVICE || join(dirname(binary), 'vexa-fake-service');
// A build without the service part has no fake service to sign in against.
const needsService = { skip: !existsSync(fakeService) && `no fake service at ${fakeService}` };

// Starts the fake service; resolves with its base address, CA file and a way to script it.
async function startService(folders) {
  const envFile = join(folders.root, 'service.env');
  const child = spawn(fakeService, ['--env-file', envFile], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  await waitFor(`the fake service (${errors})`, () => child.exitCode === null && existsSync(envFile));
  const values = Object.fromEntries(
    readFileSync(envFile, 'utf8').trim().split('\n').map((line) => line.split(/=(.*)/s).slice(0, 2)),
  );
  return {
    base: values.VEXA_SERVICE_BASE,
    env: values,
    stop() {
      child.kill('SIGTERM');
    },
  };
}

// The program's settings: the Global region, setup done, pointed at the fake service.
function prepare(folders, service) {
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true }));
  Object.assign(folders.env, service.env);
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
  prepare(folders, service);
  const app = await start(folders);
  try {
    const main = await app.mainPage();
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
  } finally {
    await app.stop();
    service.stop();
    folders.remove();
  }
});

test('the site window keeps its pages, opens pop-ups and hands other sites to the system', needsService, async () => {
  const folders = makeFolders();
  const service = await startService(folders);
  prepare(folders, service);
  // The system's browser, as the desktop finds it: a program named by $BROWSER.
  const opened = join(folders.root, 'opened.txt');
  const browserScript = join(folders.root, 'browser.sh');
  writeFileSync(browserScript, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  chmodSync(browserScript, 0o755);
  folders.env.BROWSER = browserScript;
  const handed = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  const app = await start(folders);
  try {
    const main = await app.mainPage();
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
    // ... and closes itself when its page says so.
    await popup.evaluate(() => window.close());
    await waitFor('the pop-up to close', async () => !(await app.browser.pages()).some((p) => p.url().startsWith(`${other}/chat`)));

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
  } finally {
    await app.stop();
    service.stop();
    folders.remove();
  }
});
