// Alt+Shift+B on a display of its own with a window manager: with text selected
// in another program, the look-up panel opens with it searched; pressed again,
// the panel hides. A display of its own, because the key grab is one per
// display and the other page tests share theirs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { needsService, waitFor } from './program.mjs';
import { requests, script, signIn, startOnService } from './shell_support.mjs';
import { lookupPage, panelLines } from './lookup_support.mjs';

const tools = ['Xvfb', 'openbox', 'xdotool', 'xclip', 'xmessage'];
const missing = tools.filter((t) => {
  try {
    execFileSync('sh', ['-c', `command -v ${t}`], { stdio: 'ignore' });
    return false;
  } catch (e) {
    return true;
  }
});
const needs = needsService.skip ? needsService : { skip: missing.length > 0 && `missing: ${missing.join(' ')}` };

// Starts a virtual display; resolves with its name and the children to stop.
async function privateDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let got = '';
    xvfb.stdio[3].on('data', (d) => {
      got += d;
      if (got.includes('\n')) resolve(got.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended: ${code}`)));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  const children = [xvfb];
  const run = (cmd, args, options = {}) => {
    const child = spawn(cmd, args, { env, stdio: ['pipe', 'ignore', 'ignore'], ...options });
    children.unshift(child);
    return child;
  };
  const tool = (cmd, args) => execFileSync(cmd, args, { env, encoding: 'utf8' });
  const wm = run('openbox', [], { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  wm.stderr.on('data', (d) => (said += d));
  await waitFor('the window manager', () => {
    if (wm.exitCode !== null) throw new Error(`openbox ended: ${said}`);
    return tool('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id');
  });
  return {
    display,
    run,
    tool,
    stop() {
      for (const c of children) c.kill('SIGTERM');
    },
  };
}

test('Alt+Shift+B: the selection of another program searched; pressed again, the panel hides', needs, async () => {
  const x = await privateDisplay();
  let run;
  try {
    run = await startOnService({ settings: { region: 'global', setup_done: false }, env: { DISPLAY: x.display } });
    const main = await run.app.mainPage();
    await main.waitForSelector('.shell-nav');
    await signIn(run, main);
    await script(run.service, 'GET', '/api/search/global', {
      json: { results: { companies: [{ link: '/companies/Acme%20Bio', display: { 客户名称: 'Acme Bio' } }] } },
    });

    // Another program has the focus, and some text is selected (xclip holds PRIMARY).
    x.run('xmessage', ['-name', 'another', 'Another program']);
    const other = (await waitFor('the other window', () => x.tool('xdotool', ['search', '--onlyvisible', '--classname', 'another']).trim())).split('\n')[0];
    x.tool('xdotool', ['windowactivate', '--sync', other]);
    const owner = x.run('xclip', ['-quiet', '-selection', 'primary']);
    owner.stdin.end('Acme  \n Bio');
    await waitFor('the selection', () => x.tool('xclip', ['-o', '-selection', 'primary']) === 'Acme  \n Bio');

    x.tool('xdotool', ['key', 'alt+shift+b']);
    const panel = await lookupPage(run);
    await waitFor('the panel with the selection searched', async () => (await panelLines(panel)).includes('*row|Acme Bio|'));
    assert.equal(await panel.$eval('.lookup-input', (e) => e.value), 'Acme Bio');
    const searched = (await requests(run.service)).filter((r) => r.path === '/api/search/global').pop();
    assert.equal(new URL(searched.target, 'https://x').searchParams.get('q'), 'Acme Bio');
    assert.equal(await panel.evaluate(() => document.visibilityState), 'visible');
    // The selection was read, not copied: the other program got no keys.
    assert.equal(x.tool('xclip', ['-o', '-selection', 'primary']), 'Acme  \n Bio');

    await waitFor('the panel focused', async () => x.tool('xdotool', ['getactivewindow', 'getwindowname']).trim() === 'VEXA Look-up');
    x.tool('xdotool', ['key', 'alt+shift+b']);
    await waitFor('the panel hidden', async () => (await panel.evaluate(() => document.visibilityState)) === 'hidden');
  } finally {
    if (run) await run.stop();
    x.stop();
  }
});
