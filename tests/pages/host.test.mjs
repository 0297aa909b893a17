// The host in the real program: the command bridge and its checks, the served
// policy, and the single running instance.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { binary, here, invoke, makeFolders, privateDisplay, runToEnd, sourceRoot, start, waitFor, windowGeometry, withProgram } from './program.mjs';

// Commands the main window may call but whose bodies are not wired yet: they are
// read from the permission sets and from the modules' registrations
// (`bodies.emplace_back("name", ...)`, or `{"name", [](...) ...}` in a list of
// bodies, in the sources under src/).
function unwiredMainCommands() {
  const granted = new Set();
  for (const file of readdirSync(join(sourceRoot, 'capabilities'))) {
    const set = JSON.parse(readFileSync(join(sourceRoot, 'capabilities', file), 'utf8'));
    if (!set.windows.includes('main')) continue;
    for (const p of set.permissions) granted.add(p.replace(/^allow-/, '').replaceAll('-', '_'));
  }
  const wired = new Set();
  for (const file of readdirSync(join(sourceRoot, 'src'), { recursive: true })) {
    if (!file.endsWith('.cpp')) continue;
    const source = readFileSync(join(sourceRoot, 'src', file), 'utf8');
    for (const m of source.matchAll(/emplace_back\(\s*"([a-z_]+)"/g)) wired.add(m[1]);
    for (const m of source.matchAll(/\{\s*"([a-z_]+)",\s*\[/g)) wired.add(m[1]);
  }
  return [...granted].filter((c) => !wired.has(c)).sort();
}

test('the main window gets the host\'s answers for names the dispatcher does not know', async (t) => {
  await withProgram({}, async ({ page }) => {
    await page.waitForSelector('button[data-region]');
    // Outside every permission set: refused before any dispatch.
    assert.deepEqual(await invoke(page, 'x', {}), { ok: false, error: 'Command x not allowed by ACL' });
    assert.deepEqual(await invoke(page, 'app_quit', {}), { ok: false, error: 'Command app_quit not allowed by ACL' });
    const unwired = unwiredMainCommands();
    if (unwired.length === 0) {
      t.diagnostic('every command of the main window has a body');
    } else {
      const name = unwired[0];
      assert.deepEqual(await invoke(page, name, {}), { ok: false, error: `Command ${name} not found` });
    }
  });
});

test('a wrong argument type gets the decoding failure and changes nothing', async () => {
  await withProgram({}, async ({ page, folders }) => {
    await page.waitForSelector('button[data-region]');
    for (const region of [5, 'Global', null]) {
      const answer = await invoke(page, 'choose_region', { region });
      assert.equal(answer.ok, false);
      assert.match(answer.error, /^invalid args `region` for command `choose_region`: ./);
    }
    assert.deepEqual(await invoke(page, 'choose_region', {}), {
      ok: false,
      error: 'invalid args `region` for command `choose_region`: command choose_region missing required key region',
    });
    assert.equal(folders.settings(), null);
    assert.equal(page.url(), 'vexa://app/index.html');
    assert.doesNotMatch(folders.log(), /region set to/);
  });
});

test('served pages carry the policy, and inline script and style do not apply', async () => {
  await withProgram({}, async ({ page }) => {
    await page.waitForSelector('button[data-region]');
    const meta = await page.evaluate(() => {
      const first = document.head.firstElementChild;
      return first.getAttribute('http-equiv') + '|' + first.getAttribute('content');
    });
    const [name, policy] = meta.split('|');
    assert.equal(name, 'Content-Security-Policy');
    const scriptSrc = policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('script-src ')).split(' ').slice(1);
    const scripts = readdirSync(join(sourceRoot, 'ui')).filter((f) => f.endsWith('.js'));
    assert.equal(scriptSrc[0], "'self'");
    assert.equal(scriptSrc.length, 1 + scripts.length);
    for (const h of scriptSrc.slice(1)) assert.match(h, /^'sha256-[A-Za-z0-9+/]{43}='$/);

    const effects = await page.evaluate(async () => {
      const holder = document.createElement('div');
      holder.innerHTML = '<p id="styled" style="color: rgb(255, 0, 0)">x</p>';
      document.body.append(holder);
      const s = document.createElement('script');
      s.textContent = 'window.inlineRan = true;';
      document.head.append(s);
      await new Promise((r) => setTimeout(r, 200));
      return {
        inlineRan: window.inlineRan === true,
        color: getComputedStyle(document.getElementById('styled')).color,
      };
    });
    assert.equal(effects.inlineRan, false);
    assert.notEqual(effects.color, 'rgb(255, 0, 0)');
    // The page's own script did run: it wired the buttons and set the texts.
    assert.equal(await page.$eval('.hint', (e) => e.textContent.length > 0), true);
  });
});

test('a second start brings the running window forward and ends', async () => {
  await withProgram({ args: ['--background'] }, async ({ page, app, folders }) => {
    await page.waitForSelector('button[data-region]');
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');

    const second = await runToEnd(folders, ['--background']);
    assert.equal(second.code, 0, second.output);
    await waitFor('the main window to show', async () => (await page.evaluate(() => document.visibilityState)) === 'visible');
    assert.equal(app.child.exitCode, null, 'the first instance keeps running');
  });
});

// The close button of a window manager, for the window titled `title` of process `pid`.
function closeWindow(title, pid) {
  return Number(execFileSync('python3', [join(here, 'close_window.py'), title, String(pid)], { encoding: 'utf8' }).trim());
}

test('closing the main window hides it, and only the first close raises the tray tip', async () => {
  // Every notification request on the session bus, whether or not a notification service answers.
  const monitor = spawn('dbus-monitor', ["interface='org.freedesktop.Notifications',member='Notify'"]);
  let calls = '';
  monitor.stdout.on('data', (d) => (calls += d));
  const tips = () => (calls.match(/VEXA is still running/g) || []).length;
  try {
    await withProgram({}, async ({ page, app, folders }) => {
      await page.waitForSelector('button[data-region]');
      await new Promise((r) => setTimeout(r, 300)); // let the monitor attach

      assert.equal(closeWindow('VEXA', app.child.pid), 1);
      await waitFor('the window to hide', async () => (await page.evaluate(() => document.visibilityState)) === 'hidden');
      await waitFor('the tray tip to be remembered', () => folders.settings()?.tray_tip_shown === true);
      await waitFor('the tray tip', () => tips() === 1);
      assert.equal(app.child.exitCode, null, 'the program keeps running');

      // A second start shows the window again; closing it again raises nothing.
      assert.equal((await runToEnd(folders)).code, 0);
      await waitFor('the window to show', async () => (await page.evaluate(() => document.visibilityState)) === 'visible');
      assert.equal(closeWindow('VEXA', app.child.pid), 1);
      await waitFor('the window to hide again', async () => (await page.evaluate(() => document.visibilityState)) === 'hidden');
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(tips(), 1);
      assert.equal(app.child.exitCode, null);
    });
  } finally {
    monitor.kill();
  }
});

const asRoot = { skip: process.getuid?.() !== 0 && 'only started as root' };

test('started as root with the web engine\'s sandbox on, the program says why and what to do in one line', asRoot, () => {
  const folders = makeFolders();
  try {
    const env = { ...process.env, ...folders.env, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' };
    delete env.QTWEBENGINE_DISABLE_SANDBOX;
    const run = spawnSync(binary, [], { env, encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 1, run.stderr);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, /^VEXA desktop failed to start: it was started as root.*your own user.*QTWEBENGINE_DISABLE_SANDBOX=1[^\n]*\n$/);
    assert.equal(folders.log(), '', 'nothing else started');
  } finally {
    folders.remove();
  }
});

test('SIGINT and SIGHUP end the program as Quit does: window state saved, exit status 0', async () => {
  for (const signal of ['SIGINT', 'SIGHUP']) {
    await withProgram({}, async ({ page, app, folders }) => {
      await page.waitForSelector('button[data-region]');
      assert.deepEqual(await app.end(signal), { code: 0, signal: null }, signal);
      assert.ok(existsSync(join(dirname(folders.settingsFile), '.window-state.json')), signal);
      assert.match(folders.log(), new RegExp(`${signal} received, quitting`));
    });
  }
});

test('settings writes cut short by kill -9: the settings stay whole, the next start removes the writer\'s temporary files only', async () => {
  const folders = makeFolders();
  const config = dirname(folders.settingsFile);
  try {
    const app = await start(folders);
    try {
      const page = await app.mainPage();
      await page.waitForSelector('button[data-region]');
      // Each skipped meeting is one settings update; the kill lands among them.
      for (let i = 0; i < 300; i++) invoke(page, 'app_skip_meeting', { key: `m${i}` }).catch(() => {});
      await waitFor('settings writes under way', () => (folders.settings()?.meetings_seen?.length ?? 0) >= 20);
      assert.deepEqual(await app.end('SIGKILL'), { code: null, signal: 'SIGKILL' });
    } finally {
      await app.stop();
    }
    const seen = folders.settings().meetings_seen;
    assert.deepEqual(seen, seen.map((_, i) => `m${i}`), 'whole, and in the order written');

    // Whatever the kill left, a partial twin and a whole one are there now, beside files the writer never makes.
    writeFileSync(`${folders.settingsFile}.tmp`, '{\n  "region": "chi');
    writeFileSync(join(config, 'settings.json.bad.tmp'), '{"region": "china"}');
    const others = ['settings.json.tmp.1', 'settings.tmp', 'notes.json.tmp', '.window-state.json.tmp~'];
    for (const name of others) writeFileSync(join(config, name), name);

    await withProgram({ folders }, async ({ page }) => {
      await page.waitForSelector('button[data-region]');
      assert.ok(!existsSync(`${folders.settingsFile}.tmp`));
      assert.ok(!existsSync(join(config, 'settings.json.bad.tmp')));
      for (const name of others) assert.equal(readFileSync(join(config, name), 'utf8'), name);
      assert.deepEqual(folders.settings().meetings_seen, seen);
      assert.equal(folders.settings().region, null);
    });
  } finally {
    folders.remove();
  }
});

test('a window moved and resized, then killed with kill -9, comes back where it was left', async () => {
  const x = await privateDisplay();
  const folders = makeFolders();
  folders.env.DISPLAY = x.display;
  const stateFile = join(dirname(folders.settingsFile), '.window-state.json');
  const remembered = () => (existsSync(stateFile) ? JSON.parse(readFileSync(stateFile, 'utf8')).main : undefined);
  const mainWindow = () =>
    waitFor('the main window', () => x.tool('xdotool', ['search', '--onlyvisible', '--name', '^VEXA$']).trim().split('\n')[0]);
  try {
    let app = await start(folders);
    let left;
    try {
      await app.mainPage();
      const id = await mainWindow();
      // By another program, as a user's drag with the window manager ends: the program
      // is told only that its window moved and changed its size.
      x.tool('xdotool', ['windowsize', '--sync', id, '1100', '700']);
      x.tool('xdotool', ['windowmove', '--sync', id, '350', '180']);
      left = windowGeometry(x.display, id);
      assert.deepEqual([left.width, left.height], [1100, 700]);
      // Written once the window is still, with no quit to save it.
      await waitFor('the new place written', () => {
        const s = remembered();
        return s && s.width === 1100 && s.height === 700 && s.x > 200 && s.y > 100;
      });
      assert.deepEqual(await app.end('SIGKILL'), { code: null, signal: 'SIGKILL' });
    } finally {
      await app.stop();
    }

    app = await start(folders);
    try {
      await app.mainPage();
      const id = await mainWindow();
      const placed = () => windowGeometry(x.display, id);
      // The window manager may still be placing the new window: give it a moment.
      const back = await waitFor('the window where it was left', () => JSON.stringify(placed()) === JSON.stringify(left) && placed(), 10000).catch(placed);
      assert.deepEqual(back, left);
    } finally {
      await app.stop();
    }
  } finally {
    x.stop();
    folders.remove();
  }
});
