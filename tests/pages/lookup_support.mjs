// What the look-up panel's tests share: its page and the main window's, and
// what its list shows.
import { execFileSync, spawn } from 'node:child_process';
import { needsService, startDisplay, waitFor } from './program.mjs';

// The panel's page, once the window is there.
export async function lookupPage(run) {
  return waitFor('the look-up panel', async () => {
    for (const p of await run.app.browser.pages()) if (p.url() === 'vexa://app/lookup.html') return p;
    return null;
  });
}

export async function mainPage(run) {
  for (const p of await run.app.browser.pages()) if (p.url().startsWith('vexa://app/') && !p.url().includes('lookup.html')) return p;
  throw new Error('no main window');
}

// What the list shows: "# heading", "row|main|sub" ("*row" when active), or "msg|text".
export function panelLines(panel) {
  return panel.$$eval('.lookup-results > *', (els) =>
    els.map((el) => {
      if (el.classList.contains('lookup-heading')) return `# ${el.textContent}`;
      if (el.classList.contains('lookup-row')) {
        const sub = el.querySelector('.lookup-sub');
        return `${el.classList.contains('is-active') ? '*' : ''}row|${el.querySelector('.lookup-main').textContent}|${sub ? sub.textContent : ''}`;
      }
      return `${el.tagName === 'BUTTON' ? 'button' : 'msg'}|${el.textContent}`;
    }),
  );
}

const tools = ['Xvfb', 'openbox', 'xdotool', 'xclip', 'xmessage'];
const missing = tools.filter((t) => {
  try {
    execFileSync('sh', ['-c', `command -v ${t}`], { stdio: 'ignore' });
    return false;
  } catch (e) {
    return true;
  }
});
// The panel's tests run on a display of their own with a window manager: the
// key grab is one per display, and the panel hides when another program's
// window takes the focus, as those of the other page tests would.
export const needsDisplay = needsService.skip ? needsService : { skip: missing.length > 0 && `missing: ${missing.join(' ')}` };

// Starts a virtual display with a window manager; resolves with its name and the children to stop.
export async function privateDisplay() {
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
