// Start-up benchmark: time from process start to the first page finished
// loading, and the memory (PSS of the process and all its children) after 10 s
// idle, for the program and for a minimal Qt WebEngine window, in turns.
//
//   node measure.mjs <vexa-desktop> <reference> [rounds]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

// puppeteer-core comes with the page tests.
const require = createRequire(new URL('../../tests/pages/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const [program, reference, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 3);
const idleMs = 10000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function children() {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
    } catch {
      // the process ended meanwhile
    }
  }
  return parent;
}

// PSS in kB of `pid` and every process below it.
function treePss(pid) {
  const parent = children();
  const tree = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [p, pp] of parent) {
      if (!tree.has(p) && tree.has(pp)) {
        tree.add(p);
        grew = true;
      }
    }
  }
  let total = 0;
  for (const p of tree) {
    try {
      const m = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {
      // gone
    }
  }
  return total;
}

async function once(binary, wantsPage) {
  const root = mkdtempSync(join(tmpdir(), 'vexa-bench-'));
  const env = { ...process.env };
  for (const [k, d] of Object.entries({ HOME: 'home', XDG_CONFIG_HOME: 'config', XDG_DATA_HOME: 'data',
    XDG_STATE_HOME: 'state', XDG_RUNTIME_DIR: 'runtime', XDG_CACHE_HOME: 'cache' })) {
    env[k] = join(root, d);
    mkdirSync(env[k]);
  }
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  if (process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  env.QTWEBENGINE_CHROMIUM_FLAGS = '--disable-gpu';
  const port = await freePort();
  env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${port}`;

  const started = Date.now();
  const child = spawn(binary, [], { env, stdio: 'ignore' });
  try {
    const url = `http://127.0.0.1:${port}`;
    for (;;) {
      try {
        if ((await fetch(`${url}/json/version`)).ok) break;
      } catch {
        await sleep(20);
      }
    }
    const browser = await puppeteer.connect({ browserURL: url, defaultViewport: null });
    let page;
    while (!page) {
      page = (await browser.pages()).find((p) => wantsPage(p.url()));
      if (!page) await sleep(20);
    }
    const loaded = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const done = () => setTimeout(() => resolve(performance.timing.loadEventEnd), 0);
          if (document.readyState === 'complete') done();
          else addEventListener('load', done);
        }),
    );
    await browser.disconnect();
    await sleep(idleMs);
    return { startMs: loaded - started, pssKb: treePss(child.pid) };
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode ? r() : child.on('exit', r)));
    rmSync(root, { recursive: true, force: true });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const results = { program: [], reference: [] };
for (let i = 0; i < rounds; i++) {
  results.reference.push(await once(reference, () => true));
  results.program.push(await once(program, (u) => u.startsWith('vexa://app/')));
}
for (const [name, runs] of Object.entries(results)) {
  for (const r of runs) console.log(`${name.padEnd(9)} start ${String(r.startMs).padStart(6)} ms   memory ${String(r.pssKb).padStart(8)} kB`);
}
const p = { start: median(results.program.map((r) => r.startMs)), pss: median(results.program.map((r) => r.pssKb)) };
const q = { start: median(results.reference.map((r) => r.startMs)), pss: median(results.reference.map((r) => r.pssKb)) };
console.log(`median    program: start ${p.start} ms, memory ${p.pss} kB; reference: start ${q.start} ms, memory ${q.pss} kB`);
console.log(`start-up time ratio (program / reference): ${(p.start / q.start).toFixed(2)}`);
console.log(`memory ratio (program / reference):        ${(p.pss / q.pss).toFixed(2)}`);
