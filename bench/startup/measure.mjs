// Start-up benchmark: for the program and for the reference, the time from
// spawning the process to its first page finishing loading, and the memory of
// the whole process tree (PSS) after it has sat idle for a while. Runs inside a
// display and a session bus; bench/startup/run provides both.
//
//   node measure.mjs PROGRAM REFERENCE ROUNDS [INDEX_PROBE]
//
// The program runs with every service of its start: the tray icon in a tray
// (a tint2 panel on the display, with openbox, for both subjects alike), the
// background pollers, and the deal-folder index with one folder to watch,
// which INDEX_PROBE (tests/index_probe.cpp) puts into the index and scans
// before each start, so the program finds it known and watches it.
//
// The page is watched over the DevTools protocol with one bare connection to
// that page alone: no browser-wide session, no domains enabled, nothing left
// attached while the memory settles. Besides the load, each start reports when
// the window asked for its page ("began"), which splits the program's own
// start-up from the page's loading.
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  writeFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

const [programPath, referencePath, roundsArg, indexProbe] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);
if (!programPath || !referencePath || !Number.isInteger(rounds) || rounds < 1) {
  console.error('usage: node measure.mjs PROGRAM REFERENCE ROUNDS [INDEX_PROBE]');
  process.exit(2);
}
const idleMs = 10_000;
const startLimitMs = 60_000;
// The page reports its own times, so a slower look costs no accuracy, and
// asking the browser less often disturbs its start less.
const pollMs = 50;

const subjects = {
  program: { binary: programPath, page: 'vexa://app/', prepare: watchOneFolder },
  reference: { binary: referencePath, page: 'reference://page/', prepare: () => {} },
};

// A deal folder with a few small documents, known to the index and scanned,
// so the program watches it from its start and rescans it.
function watchOneFolder(folders) {
  if (!indexProbe) return;
  const deal = join(folders.root, 'home', 'Deal Bench');
  mkdirSync(deal, { recursive: true });
  for (let i = 1; i <= 3; i++) writeFileSync(join(deal, `note-${i}.txt`), `Term sheet draft ${i}\n`.repeat(50));
  const env = { ...process.env, ...folders.env };
  const probe = spawnSync(indexProbe, [deal], { env, encoding: 'utf8', timeout: 60_000 });
  if (probe.status !== 0) throw new Error(`${indexProbe} could not prepare the deal folder: ${probe.stderr || probe.error}`);
}

// A tray for the program's icon, and a window manager, on the display both
// subjects share; none when the tools are missing.
function startDesktop() {
  const root = mkdtempSync(join(tmpdir(), 'vexa-bench-desktop-'));
  const rc = join(root, 'tint2rc');
  writeFileSync(rc, 'panel_items = S\npanel_position = bottom center horizontal\nsystray_icon_size = 32\n');
  const helpers = [];
  for (const [command, args] of [['openbox', []], ['tint2', ['-c', rc]]]) {
    const child = spawn(command, args, { stdio: 'ignore' });
    child.on('error', () => console.log(`note: ${command} is missing; run scripts/install-deps`));
    helpers.push(child);
  }
  return () => {
    for (const child of helpers) child.kill();
    rmSync(root, { recursive: true, force: true });
  };
}

// Node 22 has a WebSocket of its own; before that, the one puppeteer-core
// brings with it for the page tests.
const WebSocketClass =
  globalThis.WebSocket ?? createRequire(new URL('../../tests/pages/package.json', import.meta.url))('ws');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// A fresh HOME and XDG folders, so every start is a first start.
function freshFolders() {
  const root = mkdtempSync(join(tmpdir(), 'vexa-bench-startup-'));
  const env = {};
  for (const [variable, name] of [
    ['HOME', 'home'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_STATE_HOME', 'state'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_RUNTIME_DIR', 'runtime'],
  ]) {
    env[variable] = join(root, name);
    mkdirSync(env[variable]);
  }
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  return { root, env };
}

function environment(folders, port) {
  const env = { ...process.env };
  // Settings of the caller's own session must not leak into either subject.
  for (const key of Object.keys(env)) {
    if (key.startsWith('QTWEBENGINE_') || key.startsWith('VEXA_') || key.startsWith('QT_')) delete env[key];
  }
  Object.assign(env, folders.env);
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  env.QTWEBENGINE_CHROMIUM_FLAGS = '--disable-gpu';
  env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${port}`;
  return env;
}

// Parent of every process that can be read now.
function parents() {
  const map = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses; the fields after it do not.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      map.set(Number(name), Number(fields[1]));
    } catch {
      // ended meanwhile
    }
  }
  return map;
}

function processTree(root) {
  const parentOf = parents();
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parentOf) {
      if (!tree.has(pid) && tree.has(parent)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

function pssKb(pid) {
  try {
    const match = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

// Qt WebEngine helpers of other programs share library pages with ours, and
// PSS splits those pages among everyone who maps them.
function otherWebEngineHelpers(tree) {
  let count = 0;
  for (const pid of parents().keys()) {
    if (tree.includes(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`).endsWith('/QtWebEngineProcess')) count++;
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return count;
}

async function pageTarget(port, prefix) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/json/list`);
    if (!response.ok) return null;
    const targets = await response.json();
    return targets.find((t) => t.type === 'page' && t.url.startsWith(prefix) && t.webSocketDebuggerUrl) ?? null;
  } catch {
    return null; // the DevTools server is not up yet
  }
}

function openSocket(url) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocketClass(url);
    socket.onopen = () => resolve(socket);
    socket.onerror = (event) => reject(new Error(`DevTools connection failed: ${event.message ?? 'error'}`));
  });
}

// Evaluated in the page: resolves once the load event is over, with the wall
// time it ended by the page's own clock. The answer itself may wait long on a
// busy browser thread, so the time it arrives says little.
const loadEnd = `new Promise((resolve) => {
  const report = () => {
    const nav = performance.getEntriesByType('navigation')[0];
    resolve({ href: location.href, began: performance.timeOrigin, ended: performance.timeOrigin + nav.loadEventEnd });
  };
  const later = () => setTimeout(report, 0);
  if (document.readyState === 'complete') later();
  else addEventListener('load', later, { once: true });
})`;

// Wall time in milliseconds, to the fraction, as the page reads it too.
const wallNow = () => performance.timeOrigin + performance.now();

// The wall times the first page began and finished loading.
async function loadedAt(socket, prefix) {
  let nextId = 1;
  const pending = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(typeof event.data === 'string' ? event.data : event.data.toString());
    const waiter = pending.get(message.id);
    if (waiter) {
      pending.delete(message.id);
      waiter({ message, at: wallNow() });
    }
  };
  socket.onclose = () => {
    for (const waiter of pending.values()) waiter({ message: { error: { message: 'connection closed' } } });
    pending.clear();
  };
  const evaluate = () =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      socket.send(
        JSON.stringify({
          id,
          method: 'Runtime.evaluate',
          params: { expression: loadEnd, awaitPromise: true, returnByValue: true },
        }),
      );
    });
  for (;;) {
    const { message, at } = await evaluate();
    const value = message.result?.result?.value;
    // Before the first navigation commits the page still shows its blank
    // document, and a navigation under way ends the evaluation: ask again.
    if (value && value.href.startsWith(prefix)) {
      // Both clocks are the system's wall clock; a load that ended after its
      // answer arrived means they are not, and nothing here can be trusted.
      if (value.ended > at + 50) throw new Error('the page\'s clock runs ahead of this one');
      return value;
    }
    if (message.error?.message === 'connection closed') throw new Error('the page went away before it loaded');
    await sleep(pollMs);
  }
}

function withDeadline(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what)), Math.max(ms, 0));
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function endTree(child) {
  const pids = child.exitCode === null && child.signalCode === null ? processTree(child.pid) : [];
  for (const pid of pids.reverse()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  return child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((r) => child.once('exit', r));
}

function tail(file) {
  try {
    return readFileSync(file, 'utf8').split('\n').slice(-15).join('\n');
  } catch {
    return '';
  }
}

// One start of one subject. With settle, the memory is read after idling.
async function once(subject, settle) {
  const folders = freshFolders();
  subject.prepare(folders);
  const port = await freePort();
  const output = join(folders.root, 'output.txt');
  const fd = openSync(output, 'w');
  const spawnedAt = wallNow();
  const child = spawn(subject.binary, [], { env: environment(folders, port), stdio: ['ignore', fd, fd] });
  closeSync(fd);
  let exited = null;
  child.once('exit', (code, signal) => (exited = signal ?? code));
  child.once('error', (error) => (exited = error.message));
  try {
    let target = null;
    while (!target) {
      if (exited !== null) throw new Error(`${subject.binary} ended (${exited}) before its page loaded`);
      if (wallNow() - spawnedAt > startLimitMs) throw new Error(`${subject.binary} showed no page in time`);
      target = await pageTarget(port, subject.page);
      if (!target) await sleep(pollMs);
    }
    const socket = await withDeadline(openSocket(target.webSocketDebuggerUrl), 10_000, 'no DevTools connection to the page');
    let startMs;
    let navigationMs;
    try {
      const left = startLimitMs - (wallNow() - spawnedAt);
      const loaded = await withDeadline(loadedAt(socket, subject.page), left, `${subject.binary}: its page did not load in time`);
      startMs = loaded.ended - spawnedAt;
      navigationMs = loaded.began - spawnedAt;
      if (!(navigationMs > 0)) throw new Error('the page says it began loading before the process started');
    } finally {
      socket.onclose = null;
      socket.close();
    }
    if (!settle) return { startMs, navigationMs };
    await sleep(idleMs);
    if (exited !== null) throw new Error(`${subject.binary} ended (${exited}) while idle`);
    const pids = processTree(child.pid);
    const memoryKb = pids.reduce((sum, pid) => sum + pssKb(pid), 0);
    return { startMs, navigationMs, memoryKb, processes: pids.length, others: otherWebEngineHelpers(pids) };
  } catch (error) {
    const said = tail(output);
    throw new Error(said ? `${error.message}\n--- its output:\n${said}` : error.message);
  } finally {
    await endTree(child);
    rmSync(folders.root, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const mib = (kb) => (kb / 1024).toFixed(1);

async function main() {
  const stopDesktop = startDesktop();
  try {
    await measure();
  } finally {
    stopDesktop();
  }
}

async function measure() {
  // A first start of each, not counted, brings both into the page cache alike.
  for (const subject of Object.values(subjects)) await once(subject, false);

  const results = { program: [], reference: [] };
  for (let round = 1; round <= rounds; round++) {
    // Alternate who goes first, so neither always follows the other.
    const order = round % 2 ? ['reference', 'program'] : ['program', 'reference'];
    for (const name of order) {
      const r = await once(subjects[name], true);
      results[name].push(r);
      console.log(
        `round ${round} ${name.padEnd(9)} first page loaded after ${r.startMs.toFixed(0).padStart(5)} ms ` +
          `(began after ${r.navigationMs.toFixed(0).padStart(5)} ms), ` +
          `memory after ${idleMs / 1000} s idle ${mib(r.memoryKb).padStart(7)} MiB in ${r.processes} processes` +
          (r.others ? ` (${r.others} Qt WebEngine processes of other programs running)` : ''),
      );
    }
  }

  const summary = {};
  for (const [name, runs] of Object.entries(results)) {
    summary[name] = {
      startMs: median(runs.map((r) => r.startMs)),
      navigationMs: median(runs.map((r) => r.navigationMs)),
      memoryKb: median(runs.map((r) => r.memoryKb)),
    };
    console.log(
      `median ${name.padEnd(9)} first page loaded after ${summary[name].startMs.toFixed(0).padStart(5)} ms ` +
        `(began after ${summary[name].navigationMs.toFixed(0).padStart(5)} ms), ` +
        `memory ${mib(summary[name].memoryKb).padStart(7)} MiB (${runs.length} runs)`,
    );
  }
  if (Object.values(results).some((runs) => runs.some((r) => r.others))) {
    console.log('note: other Qt WebEngine programs ran meanwhile; they share library pages, which lowers PSS');
  }
  const timeRatio = summary.program.startMs / summary.reference.startMs;
  const memoryRatio = summary.program.memoryKb / summary.reference.memoryKb;
  console.log(`startup time ratio: ${timeRatio.toFixed(2)} (target <= 1.1)`);
  console.log(`idle memory ratio: ${memoryRatio.toFixed(2)} (target <= 1.2)`);
}

main().catch((error) => {
  console.error(`bench/startup: could not measure: ${error.message}`);
  process.exit(1);
});
