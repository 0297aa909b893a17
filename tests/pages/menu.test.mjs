// The application menu in the real program, on a display with a window manager,
// played by xdotool: its items opened with the mouse from the menu bars of the
// main and `web` windows, and its keys in the window that has the focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor, withProgram } from './program.mjs';
import { script } from './shell_support.mjs';
import { lookupPage } from './lookup_support.mjs';
import { desktop, dialog, menuKey, needsDesktop, prepare, signedManifest } from './desktop_support.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Where the items sit: the menu's index in the bar and the item's among the
// menu's items (separators do not count).
const items = {
  switchRegion: [0, 0],
  checkUpdates: [0, 1],
  lookUp: [2, 4],
  website: [2, 5],
  openInBrowser: [2, 9],
};

test('the application menu: its items by the mouse, its keys in the focused window', needsDesktop, async () => {
  const setup = await prepare();
  const screen = await desktop(setup.folders.root);
  const { xdo, env: displayEnv } = screen;
  const { folders, service, opened } = setup;
  try {
    // No pass of the update checker of its own: only the menu's check may prompt here.
    const env = {
      ...setup.env,
      DISPLAY: displayEnv.DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: displayEnv.DBUS_SESSION_BUS_ADDRESS,
      VEXA_TEST_FIRST_WAIT: '3600',
    };
    await withProgram({ folders, env }, async ({ page: main, app }) => {
      await waitFor('Today', () => main.url() === 'vexa://app/app.html');
      const pid = app.child.pid;
      const windowOf = (width) => waitFor(`the window ${width} wide`, () => screen.windows().find((id) => screen.geometry(id).width === width));
      const mainId = await windowOf(1360);
      const visible = (page) => page.evaluate(() => document.visibilityState === 'visible');

      // Opens the menu bar of window `id` with a click on its first title, moves to
      // the item with the keys of the open menu, and clicks it with Return.
      const choose = async (id, [menu, item]) => {
        xdo('windowactivate', '--sync', id);
        const at = screen.geometry(id);
        const before = screen.windows();
        const popups = new Set();
        const open = () => {
          const added = screen.windows().filter((w) => !before.includes(w));
          added.forEach((w) => popups.add(w));
          return added.length === 1 && added[0];
        };
        xdo('mousemove', String(at.x + 10), String(at.y + 8), 'click', '1');
        let shown = await waitFor('the menu to open', open);
        // From the bar's keys each menu opens with its first item active. Between
        // two menus no menu holds the keys: each key waits for the next menu.
        for (const key of menu === 0 ? ['Right', 'Left'] : Array(menu).fill('Right')) {
          const last = shown;
          shown = await menuKey(xdo, key, () => open() !== last && open(), () => open() === last);
        }
        await sleep(150);
        if (item > 0) xdo('key', ...Array(item).fill('Down'));
        xdo('key', 'Return');
        await waitFor('the menu to close', () => !screen.windows().some((w) => popups.has(w)));
      };
      const keys = (id, combination) => {
        xdo('windowactivate', '--sync', id);
        xdo('key', '--clearmodifiers', combination);
      };

      // VEXA Website: the site's home in the `web` window.
      await choose(mainId, items.website);
      const web = await waitFor('the web window', async () => {
        for (const p of await app.browser.pages()) if (p.url() === `${service.base}/chat`) return p;
        return null;
      });
      const webId = await windowOf(1280);

      // Open This Page in Browser, from the `web` window's own menu bar: its address
      // goes to the system's browser. From the main window, on a screen of the
      // program's own, nothing is opened.
      await choose(mainId, items.openInBrowser);
      await choose(webId, items.openInBrowser);
      await waitFor('the site in the browser', () => opened().includes(`${service.base}/chat`));
      assert.deepEqual(opened(), [`${service.base}/chat`]);

      // Reload (Ctrl+R) reloads the page of the window with the focus, not the main window's.
      await main.evaluate(() => (window.kept = true));
      await web.evaluate(() => (window.kept = true));
      keys(webId, 'ctrl+r');
      await waitFor('the site page reloaded', async () => (await web.evaluate(() => window.kept)) === undefined);
      assert.equal(await main.evaluate(() => window.kept), true);

      // Back (Ctrl+[) and Forward (Ctrl+]) in the main window's history.
      await main.goto('vexa://app/reports.html');
      keys(mainId, 'ctrl+bracketleft');
      await waitFor('back on Today', () => main.url() === 'vexa://app/app.html');
      keys(mainId, 'ctrl+bracketright');
      await waitFor('forward on Reports', () => main.url() === 'vexa://app/reports.html');
      await main.waitForFunction(() => window.vexaShell && window.vexaShell.shared);

      // Ask… (Ctrl+K) pressed in the `web` window with the main window hidden:
      // the main window comes back with the palette open.
      keys(mainId, 'ctrl+w');
      await waitFor('the main window hidden', async () => !(await visible(main)));
      keys(webId, 'ctrl+k');
      await waitFor('the main window shown', () => visible(main));
      await waitFor('the palette', () => main.$eval('.palette-backdrop', (e) => !e.hidden));

      // Look Up…: the look-up panel opens.
      await main.keyboard.press('Escape');
      await choose(mainId, items.lookUp);
      const panel = await lookupPage({ app });
      await waitFor('the look-up panel shown', () => visible(panel));
      await panel.keyboard.press('Escape');
      await waitFor('the look-up panel hidden', async () => !(await visible(panel)));

      // Switch Region…: the region picker, with the current region marked.
      await choose(mainId, items.switchRegion);
      await waitFor('the region picker', () => main.url() === 'vexa://app/index.html?current=global');

      // Check for Updates…: "up to date" while the service offers the running
      // version, a prompt once it offers a newer one.
      await choose(mainId, items.checkUpdates);
      const upToDate = await dialog(displayEnv, pid, "You're up to date");
      xdo('windowactivate', '--sync', upToDate);
      xdo('key', 'Return');
      await waitFor('the dialog closed', () => screen.windows().every((id) => id !== upToDate));
      await script(service, 'GET', '/desktop/latest.json', { json: signedManifest(folders.root, '0.6.0') });
      await choose(mainId, items.checkUpdates);
      await dialog(displayEnv, pid, 'Update available');
    });
  } finally {
    screen.stop();
    setup.stop();
  }
});
