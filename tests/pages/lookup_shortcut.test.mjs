// Alt+Shift+B on a display of its own with a window manager: with text selected
// in another program, the look-up panel opens with it searched, drawn on the
// screen; pressed again, the panel hides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { privateDisplay, waitFor } from './program.mjs';
import { requests, script, signIn, withService } from './shell_support.mjs';
import { lookupPage, panelLines } from './lookup_support.mjs';
import { expectShowsPage, needsScreen, windowShowing } from './screen_grab.mjs';

test('Alt+Shift+B: the selection of another program searched, on screen; pressed again, or another program focused for good, the panel hides', needsScreen, async () => {
  const x = await privateDisplay();
  try {
    await withService({ settings: { region: 'global', setup_done: false }, env: { DISPLAY: x.display } }, async (run) => {
      const main = run.page;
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
      // Centred over the main window, with no compositor: the screen shows the page, not a black box.
      await expectShowsPage(x.display, await windowShowing(x.display, panel), panel, 'the look-up panel');
      x.tool('xdotool', ['key', 'alt+shift+b']);
      await waitFor('the panel hidden', async () => (await panel.evaluate(() => document.visibilityState)) === 'hidden');

      // From a window of the program's own, nothing is taken: the panel opens empty.
      const own = x.tool('xdotool', ['search', '--onlyvisible', '--name', '^VEXA$']).trim().split('\n')[0];
      x.tool('xdotool', ['windowactivate', '--sync', own]);
      x.tool('xdotool', ['key', 'alt+shift+b']);
      await waitFor('the panel shown empty', async () => (await panelLines(panel))[0] === 'msg|Select a name in any app and press Alt+Shift+B, or type here.');
      assert.equal(await panel.$eval('.lookup-input', (e) => e.value), '');
      // Shown again, it is drawn again.
      const panelId = await windowShowing(x.display, panel);
      await expectShowsPage(x.display, panelId, panel, 'the look-up panel shown again');

      // The focus taken by the main window for a moment and given back, as the window
      // manager can do while the panel is being shown: the panel stays.
      await waitFor('the panel focused again', async () => x.tool('xdotool', ['getactivewindow', 'getwindowname']).trim() === 'VEXA Look-up');
      x.tool('xdotool', ['windowfocus', own, 'sleep', '0.05', 'windowfocus', panelId]);
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(await panel.evaluate(() => document.visibilityState), 'visible', 'the panel after a moment without the focus');
      // Clicking into another program, for good, dismisses it.
      x.tool('xdotool', ['windowactivate', '--sync', other]);
      await waitFor('the panel hidden by the other program', async () => (await panel.evaluate(() => document.visibilityState)) === 'hidden');
    });
  } finally {
    x.stop();
  }
});
