// The tray icon, its menu and the menu bar in the real program, on a display
// of its own with a window manager (openbox) and a panel with a tray (tint2),
// and a session bus of its own, so that no other test sees its windows or its
// notifications. xdotool plays the user.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { makeFolders, waitFor, withProgram } from './program.mjs';
import { desktop, menuKey } from './desktop_support.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the tray icon embeds, its menu and the menu bar act, and Quit ends with 0', async () => {
  const folders = makeFolders();
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true }));
  const screen = await desktop(folders.root);
  const { xdo } = screen;
  try {
    const env = { DISPLAY: screen.env.DISPLAY, DBUS_SESSION_BUS_ADDRESS: screen.env.DBUS_SESSION_BUS_ADDRESS };
    await withProgram({ folders, env }, async ({ app }) => {
      const tips = () => screen.notifications.notified().filter((n) => n.summary === 'VEXA is still running').length;
      const page = await app.mainPage();
      await waitFor('the main page', () => page.url().endsWith('/app.html'));

      // The icon sits in the panel at the bottom of the screen.
      const icon = await waitFor('the tray icon', () =>
        screen.windows().find((id) => {
          const g = screen.geometry(id);
          return g.width <= 64 && g.height <= 64 && g.y >= 1000 - 40;
        }),
      );

      // A left click opens the menu-bar panel beside the icon; the next one closes it.
      const panelShown = () => screen.windows().some((id) => screen.geometry(id).width === 360);
      xdo('mousemove', '--window', icon, '16', '16', 'click', '1');
      await waitFor('the menu-bar panel', panelShown);
      // Centred on the icon but 8 px inside the 1600 px screen, 6 px above the icon (in the lower half).
      const tray = screen.geometry(icon);
      const panel = screen.geometry(screen.windows().find((id) => screen.geometry(id).width === 360));
      const centred = Math.min(1600 - 360 - 8, Math.max(8, Math.round(tray.x + tray.width / 2 - 180)));
      assert.deepEqual([panel.x, panel.y], [centred, tray.y - 600 - 6]);
      await sleep(600); // past the panel's guard against a click that reopens it at once
      xdo('mousemove', '--window', icon, '16', '16', 'click', '1');
      await waitFor('the menu-bar panel to close', () => !panelShown());

      // The menu bar: its keys, and its View menu opened with the mouse.
      const main = xdo('search', '--onlyvisible', '--name', '^VEXA$').split('\n')[0];
      xdo('windowactivate', '--sync', main);
      xdo('key', '--clearmodifiers', 'ctrl+shift+d');
      await waitFor('the deal folders from Ctrl+Shift+D', () => page.url().endsWith('/deals.html'));
      xdo('key', '--clearmodifiers', 'ctrl+1');
      await waitFor('Today from Ctrl+1', () => page.url().endsWith('/app.html'));
      const at = screen.geometry(main);
      const before = screen.windows();
      xdo('mousemove', String(at.x + 10), String(at.y + 8), 'click', '1'); // File
      await waitFor('the File menu', () => screen.windows().length > before.length);
      // Between two menus no menu holds the keys: each Right waits for the next menu.
      for (let menu = 0; menu < 2; menu++) {
        const opened = () => screen.windows().filter((w) => !before.includes(w));
        const open = opened();
        await menuKey(xdo, 'Right', () => opened().some((w) => !open.includes(w)),
          () => opened().join() === open.join());
      }
      await sleep(150);
      xdo('key', 'Down', 'Down', 'Down', 'Return'); // View opens on Today; three down is Reports
      await waitFor('the reports screen from the View menu', () => page.url().endsWith('/reports.html'));

      // Close Window hides the main window and raises the tray tip once.
      xdo('windowactivate', '--sync', main);
      xdo('key', '--clearmodifiers', 'ctrl+w');
      await waitFor('the window to hide', async () => (await page.evaluate(() => document.visibilityState)) === 'hidden');
      await waitFor('the tray tip', () => tips() === 1);

      // The tray menu's "Open VEXA" brings it back; the window manager's close hides it again, quietly.
      const rightClick = async () => {
        const count = screen.windows().length;
        xdo('mousemove', '--window', icon, '16', '16', 'click', '3');
        await waitFor('the tray menu', () => screen.windows().length > count);
        await sleep(200);
      };
      await rightClick();
      xdo('key', 'Down', 'Down', 'Down', 'Return');
      await waitFor('the window to show', async () => (await page.evaluate(() => document.visibilityState)) === 'visible');
      xdo('windowactivate', '--sync', main);
      xdo('key', '--clearmodifiers', 'alt+F4');
      await waitFor('the window to hide again', async () => (await page.evaluate(() => document.visibilityState)) === 'hidden');
      await sleep(500);
      assert.equal(tips(), 1);

      // Quit, the menu's last item, ends the program with exit status 0.
      await rightClick();
      xdo('key', 'Up', 'Return');
      const ended = await waitFor('the program to end', () => app.child.exitCode !== null && { code: app.child.exitCode });
      assert.equal(ended.code, 0, app.output());
    });
  } finally {
    screen.stop();
    folders.remove();
  }
});
