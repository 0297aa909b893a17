// What the look-up panel's tests share: its page and the main window's, and
// what its list shows.
import { execFileSync, spawn } from 'node:child_process';
import { needsService, waitFor } from './program.mjs';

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

// Of `tools`, those not found on the PATH.
export function missingTools(tools) {
  return tools.filter((t) => {
    try {
      execFileSync('sh', ['-c', `command -v ${t}`], { stdio: 'ignore' });
      return false;
    } catch (e) {
      return true;
    }
  });
}

const missing = missingTools(['Xvfb', 'openbox', 'xdotool', 'xclip', 'xmessage']);
// The panel's tests run on a display of their own with a window manager: the
// key grab is one per display, and the panel hides when another program's
// window takes the focus, as those of the other page tests would.
export const needsDisplay = needsService.skip ? needsService : { skip: missing.length > 0 && `missing: ${missing.join(' ')}` };
