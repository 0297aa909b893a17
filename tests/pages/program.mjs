// Starts the real program with folders of its own and drives its windows over
// the DevTools protocol. Run inside a display and a session bus (CTest wraps the
// page tests in xvfb-run and dbus-run-session).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

// Every page test, and every program it starts, keeps the clock of a zone where
// it is now early afternoon: a report of an hour ago is still today's, the brief's
// 08:30 has passed and no greeting changes while a test runs, whatever the hour
// the tests run at. (Etc/GMT-N is N hours east of UTC.)
const eastOfUtc = 14 - new Date().getUTCHours(); // -9 to 14
process.env.TZ = `Etc/GMT${eastOfUtc > 0 ? '-' : '+'}${Math.abs(eastOfUtc)}`;

export const here = dirname(fileURLToPath(import.meta.url));
export const sourceRoot = join(here, '..', '..');
export const binary = process.env.VEXA_BINARY || join(sourceRoot, 'build', 'vexa-desktop');
const appId = 'com.vexadeals.app';

export async function waitFor(what, probe, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh HOME and XDG folders, shared by every start made with it.
export function makeFolders() {
  const root = mkdtempSync(join(tmpdir(), 'vexa-pages-'));
  const dirs = {};
  for (const name of ['home', 'config', 'data', 'state', 'runtime', 'cache']) {
    dirs[name] = join(root, name);
    mkdirSync(dirs[name]);
  }
  chmodSync(dirs.runtime, 0o700);
  return {
    root,
    env: {
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.config,
      XDG_DATA_HOME: dirs.data,
      XDG_STATE_HOME: dirs.state,
      XDG_RUNTIME_DIR: dirs.runtime,
      XDG_CACHE_HOME: dirs.cache,
    },
    settingsFile: join(dirs.config, appId, 'settings.json'),
    logFile: join(dirs.state, appId, 'logs', 'vexa-desktop.log'),
    settings() {
      return existsSync(this.settingsFile) ? JSON.parse(readFileSync(this.settingsFile, 'utf8')) : null;
    },
    log() {
      return existsSync(this.logFile) ? readFileSync(this.logFile, 'utf8') : '';
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    },
  };
}

function environment(folders, extra) {
  const env = { ...process.env, ...folders.env, ...extra };
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  env.QTWEBENGINE_CHROMIUM_FLAGS = [env.QTWEBENGINE_CHROMIUM_FLAGS, '--disable-gpu'].filter(Boolean).join(' ');
  return env;
}

// Runs the program to its end (a second start); resolves with its exit code and output.
export function runToEnd(folders, args = [], timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const env = environment(folders, {});
    delete env.QTWEBENGINE_REMOTE_DEBUGGING;
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the program did not end within ${timeoutMs} ms:\n${output}`));
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

// Starts the program (`program`, the test build's by default) and connects to it. `stop()` ends it.
export async function start(folders, args = [], extraEnv = {}, program = binary) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the page tests under xvfb-run');
  const port = await freePort();
  const env = environment(folders, { ...extraEnv, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  let exited = null;
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve((exited = { code, signal }))));

  const browserURL = `http://127.0.0.1:${port}`;
  let browser;
  try {
    await waitFor('the DevTools endpoint', async () => {
      if (exited) throw new Error(`the program ended: ${JSON.stringify(exited)}\n${output}`);
      const r = await fetch(`${browserURL}/json/version`);
      return r.ok;
    });
    browser = await puppeteer.connect({ browserURL, defaultViewport: null });
  } catch (e) {
    child.kill('SIGKILL');
    throw new Error(`${e.message}\n--- program output ---\n${output}`);
  }

  return {
    child,
    browser,
    output: () => output,
    // The page of the main window (the only window that shows our pages so far).
    async mainPage() {
      return waitFor('the main window', async () => {
        for (const p of await browser.pages()) {
          if (p.url().startsWith('vexa://app/')) return p;
        }
        return null;
      });
    },
    // Sends `signal` and resolves with how the program ended: { code, signal }.
    async end(signal) {
      if (!exited) child.kill(signal);
      return ended;
    },
    async stop() {
      // Disconnecting from a program that has just ended can wait forever for a
      // connection that is already gone: give it two seconds.
      try {
        await Promise.race([browser.disconnect(), new Promise((r) => setTimeout(r, 2000))]);
      } catch (e) {
        // the program may be gone already
      }
      if (!exited) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await ended;
        clearTimeout(timer);
      }
      // A reader or engine process the program left behind must not keep the test alive.
      child.stdout.destroy();
      child.stderr.destroy();
    },
  };
}

// Starts the program and hands `body` the main window's page, the running
// program and its folders; the program is always stopped afterwards, and folders
// made here are removed. `folders` shares folders with other starts (the caller
// removes them); `args` and `env` go to the program, and `program` names
// another program file than the test build's.
export async function withProgram({ folders, args = [], env = {}, program = binary } = {}, body) {
  const own = !folders;
  const used = folders ?? makeFolders();
  let app;
  try {
    app = await start(used, args, env, program);
    const page = await app.mainPage();
    return await body({ page, app, folders: used });
  } finally {
    if (app) await app.stop();
    if (own) used.remove();
  }
}

// Calls a command from the page the way the program's own scripts do; gives
// { ok, value } or { ok: false, error } with the failure text.
export function invoke(page, name, args) {
  return page.evaluate(
    async (n, a) => {
      try {
        return { ok: true, value: await window.vexa.invoke(n, a) };
      } catch (e) {
        return { ok: false, error: String(e) };
      }
    },
    name,
    args,
  );
}

// ---- The fake service -----------------------------------------------------------------------

export const fakeService = process.env.VEXA_FAKE_SERVICE || join(dirname(binary), 'vexa-fake-service');
// A build without the service part has no fake service to run against.
export const needsService = { skip: !existsSync(fakeService) && `no fake service at ${fakeService}` };

// Starts the fake service; resolves with its base address, the environment that
// points the program at it, and a way to stop it.
export async function startService(folders) {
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

// Starts a virtual display of the test's own (Xvfb picks a free number);
// resolves with its name (":N"), the Xvfb child and `stop()`. A display that
// takes no client at once (when another test's display of that number is still
// ending, its leaving can take the new one's socket) is started again.
export async function startDisplay() {
  for (let attempt = 1; ; attempt++) {
    const screen = await startXvfb();
    try {
      execFileSync('xprop', ['-root', '-display', screen.display, '_NET_SUPPORTING_WM_CHECK'], { stdio: 'ignore' });
      return screen;
    } catch {
      screen.stop();
      if (attempt === 3) throw new Error(`no client could open the display ${screen.display}`);
    }
  }
}

async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let got = '';
    child.stdio[3].on('data', (d) => {
      got += d;
      if (got.includes('\n')) resolve(got.trim());
    });
    child.on('exit', (code) => reject(new Error(`Xvfb ended: ${code}`)));
  });
  return {
    display: `:${number}`,
    child,
    stop() {
      child.kill('SIGTERM');
    },
  };
}

// Starts a virtual display with a window manager; resolves with its name and the children to stop.
// The race of startDisplay can also strike just after its check, and the window
// manager then cannot open the display (about 1 in 60 with eight at once): the
// display is then started again, up to three times.
export async function privateDisplay() {
  for (let attempt = 1; ; attempt++) {
    const started = await startPrivateDisplay();
    if (started.display) return started;
    if (attempt === 3) throw started.failure;
  }
}

async function startPrivateDisplay() {
  const screen = await startDisplay();
  const xvfb = screen.child;
  const display = screen.display;
  const env = { ...process.env, DISPLAY: display };
  const children = [xvfb];
  const run = (cmd, args, options = {}) => {
    const child = spawn(cmd, args, { env, stdio: ['pipe', 'ignore', 'ignore'], ...options });
    children.unshift(child);
    return child;
  };
  const stop = () => {
    for (const c of children) c.kill('SIGTERM');
  };
  const tool = (cmd, args) => execFileSync(cmd, args, { env, encoding: 'utf8' });
  const wm = run('openbox', [], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  wm.stderr.on('data', (d) => (said += d));
  try {
    const ready = await waitFor('the window manager', () =>
      wm.exitCode !== null ? 'ended' : tool('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'));
    if (ready === 'ended') throw new Error(`openbox ended with ${wm.exitCode}: ${said}`);
  } catch (failure) {
    stop();
    return { failure };
  }
  return { display, run, tool, stop };
}

// Where a window is on the display and how big: { x, y, width, height }.
export function windowGeometry(display, id) {
  const info = execFileSync('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const value = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
}

// Types `text` into the field `selector` as a fast typist does, one input event
// per character, all before a page's search delay can pass (keys sent one by
// one over the DevTools connection can come slower than that on a loaded
// machine). With `after`, the text goes after what the field holds.
export async function typeFast(page, selector, text, { after = false } = {}) {
  await page.$eval(
    selector,
    (input, chars, keep) => {
      let value = keep ? input.value : '';
      for (const c of chars) {
        value += c;
        input.value = value;
        input.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: c }));
      }
    },
    text,
    after,
  );
}

// How wide each of `chars` is drawn where it first stands in the text of the
// element `selector` (a range over the character, as laid out on the page),
// in pixels, with the element's font size: { widths: { char: px }, em }. With
// `probe`, that text is set in the element first as a span at its end (in the
// element's own font) and taken out after. A character not found has no width.
export function drawnWidths(page, selector, chars, probe = '') {
  return page.$eval(
    selector,
    (element, wanted, text) => {
      const span = document.createElement('span');
      span.textContent = text;
      if (text) element.append(span);
      const widths = {};
      const walker = document.createTreeWalker(text ? span : element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const c of wanted) {
          const at = node.data.indexOf(c);
          if (c in widths || at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + c.length);
          widths[c] = range.getBoundingClientRect().width;
        }
      }
      span.remove();
      return { widths, em: parseFloat(getComputedStyle(element).fontSize) };
    },
    chars,
    probe,
  );
}
