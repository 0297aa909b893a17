// The tray menu's items in a real tray (openbox and tint2), signed in on the
// fake service after the report watcher's first pass: a recent report's row
// opens its report screen, the two switches are stored and drawn as they now
// stand, Change Reports Folder… takes the folder chosen in its dialog, and Open
// Reports Folder opens that folder. xdotool plays the user.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor, withProgram } from './program.mjs';
import { desktop, dialog, needsDesktop, prepare, signInFirst } from './desktop_support.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The pixels of window `id` as xwd grabs them, without the header.
function pixels(env, id) {
  const image = execFileSync('xwd', ['-silent', '-id', id], { env, maxBuffer: 64 << 20 });
  return image.subarray(image.readUInt32BE(0) + image.readUInt32BE(76) * 12);
}

test('the tray menu: a recent report, the two switches, changing and opening the reports folder', needsDesktop, async () => {
  const setup = await prepare();
  const screen = await desktop(setup.folders.root);
  const { xdo } = screen;
  const { folders, opened } = setup;
  try {
    await signInFirst(setup);
    const env = { ...setup.env, DISPLAY: screen.env.DISPLAY, DBUS_SESSION_BUS_ADDRESS: screen.env.DBUS_SESSION_BUS_ADDRESS, VEXA_TEST_FIRST_WAIT: '1' };
    await withProgram({ folders, env }, async ({ page: main, app }) => {
      const icon = await waitFor('the tray icon', () =>
        screen.windows().find((id) => {
          const g = screen.geometry(id);
          return g.width <= 64 && g.height <= 64 && g.y >= 1000 - 40;
        }),
      );
      // The watcher's first pass has listed the recent reports in the tray.
      await waitFor('the first pass', () => folders.settings().reports_baseline === true);
      await sleep(500);

      // Opens the tray menu and the item `index` of it (separators do not count);
      // with `sub`, the item `sub` of that submenu. Gives the windows that opened.
      const open = async (index, sub) => {
        const before = screen.windows();
        xdo('mousemove', '--window', icon, '16', '16', 'click', '3');
        await waitFor('the tray menu', () => screen.windows().length > before.length);
        await sleep(200);
        xdo('key', ...Array(index + 1).fill('Down'));
        if (sub !== undefined) {
          xdo('key', 'Right');
          await waitFor('the submenu', () => screen.windows().length > before.length + 1);
          await sleep(200);
          if (sub > 0) xdo('key', ...Array(sub).fill('Down'));
        }
        return screen.windows().filter((w) => !before.includes(w));
      };
      const choose = async (index, sub) => {
        const menus = await open(index, sub);
        xdo('key', 'Return');
        await waitFor('the tray menu to close', () => !screen.windows().some((w) => menus.includes(w)));
      };
      // The Settings submenu as it is drawn, opened the same way each time.
      const settingsDrawn = async () => {
        const menus = await open(5, 0);
        await sleep(300);
        const drawn = pixels(screen.env, menus[menus.length - 1]);
        xdo('key', 'Escape', 'Escape');
        await waitFor('the tray menu to close', () => !screen.windows().some((w) => menus.includes(w)));
        return drawn;
      };
      const reports = { index: 3, rows: ['Running · Market map', 'Ready · Acme Bio deal scan'] };
      const settings = { index: 5, saveReports: 0, changeFolder: 1, briefAlert: 2 };

      // A recent report's row: its report screen in the main window.
      await choose(reports.index, reports.rows.indexOf('Ready · Acme Bio deal scan'));
      await waitFor('the report screen', () => main.url() === 'vexa://app/report.html?task=report-1');

      // The switches: each click stored in the settings, and the menu rebuilt to show it.
      const bothOn = await settingsDrawn();
      await choose(settings.index, settings.saveReports);
      await waitFor('reports no longer saved', () => folders.settings().save_reports === false);
      const saveOff = await settingsDrawn();
      await choose(settings.index, settings.briefAlert);
      await waitFor('the brief alert off', () => folders.settings().morning_brief === false);
      const bothOff = await settingsDrawn();
      assert.notDeepEqual(saveOff, bothOn);
      assert.notDeepEqual(bothOff, saveOff);
      await choose(settings.index, settings.saveReports);
      await choose(settings.index, settings.briefAlert);
      await waitFor('both on again', () => folders.settings().save_reports === true && folders.settings().morning_brief === true);
      assert.deepEqual(await settingsDrawn(), bothOn);

      // Change Reports Folder…: the folder typed into its dialog becomes the reports folder.
      const chosen = join(folders.root, 'chosen reports');
      mkdirSync(chosen);
      await choose(settings.index, settings.changeFolder);
      const box = await dialog(screen.env, app.child.pid, 'Choose where VEXA saves finished reports');
      xdo('windowactivate', '--sync', box);
      xdo('key', '--clearmodifiers', 'ctrl+a');
      xdo('type', '--delay', '20', chosen);
      xdo('key', 'Return');
      await waitFor('the chosen folder stored', () => folders.settings().reports_folder === chosen);

      // Open Reports Folder: the chosen folder, opened by the system.
      await choose(reports.index, 5); // four recent reports, All Reports, Open Reports Folder
      await waitFor('the folder opened', () => opened().some((line) => decodeURIComponent(line) === `file://${chosen}`));
    });
  } finally {
    screen.stop();
    setup.stop();
  }
});
