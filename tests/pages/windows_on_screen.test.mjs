// The main window, the `web` window and a pop-up as the screen shows them, on a
// display of their own with a window manager and no compositor: each window is
// read back from the X server by its id once its page has loaded, and must show
// that page (the look-up panel's and the menu-bar panel's tests do the same for
// those windows).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, privateDisplay, waitFor } from './program.mjs';
import { withService } from './shell_support.mjs';
import { expectShowsPage, needsScreen, windowShowing } from './screen_grab.mjs';

async function pageAt(browser, prefix) {
  return waitFor(`a page at ${prefix}`, async () => {
    for (const p of await browser.pages()) if (p.url().startsWith(prefix)) return p;
    return null;
  });
}

test('the main window, the web window and a pop-up show their pages on screen from their first showing', needsScreen, async () => {
  const x = await privateDisplay();
  try {
    await withService({ env: { DISPLAY: x.display } }, async ({ page: main, app, service }) => {
      await main.waitForSelector('.shell-nav');
      // The main window has the menu bar above its page.
      await expectShowsPage(x.display, await windowShowing(x.display, main), main, 'the main window');

      assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
      const web = await pageAt(app.browser, `${service.base}/chat`);
      await web.waitForSelector('#sign-in');
      await expectShowsPage(x.display, await windowShowing(x.display, web), web, 'the web window');

      await web.evaluate((u) => void window.open(u, 'signin', 'width=520,height=440'), `${service.base}/chat?popup`);
      const popup = await pageAt(app.browser, `${service.base}/chat?popup`);
      await popup.waitForSelector('#sign-in');
      await expectShowsPage(x.display, await windowShowing(x.display, popup), popup, 'the pop-up');
    });
  } finally {
    x.stop();
  }
});
