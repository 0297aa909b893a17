// Where the screens' and the look-up panel's links and buttons lead, in the
// real program on the fake service: a record link to the record screen (and
// the menu-bar panel out of the way), any other path and the record's website
// button to the `web` window, the look-up panel's "Open VEXA" to the site or,
// with no region chosen, to the region picker, and lookup_allow_selection
// putting the panel away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, privateDisplay, typeFast, waitFor } from './program.mjs';
import { lookupPage, needsDisplay, panelLines } from './lookup_support.mjs';
import { script, signIn, withService } from './shell_support.mjs';

const shown = (page) => page.evaluate(() => document.visibilityState === 'visible');

// The page of the program whose address is `address`, once there is one.
const pageAt = (run, address) =>
  waitFor(`a window at ${address}`, async () => {
    for (const p of await run.app.browser.pages()) if (p.url() === address) return p;
    return null;
  });

async function openLookup(run, from) {
  const opened = await invoke(from, 'app_open_lookup', {});
  assert.ok(opened.ok, opened.error);
  const panel = await lookupPage(run);
  await waitFor('the look-up panel shown', () => shown(panel));
  return panel;
}

test('record links, site paths and the website button; the look-up panel\u2019s way to the site and away', needsDisplay, async () => {
  const x = await privateDisplay();
  try {
    await withService({ env: { DISPLAY: x.display } }, async (run) => {
      const main = run.page;
      const site = run.service.base;
      await signIn(run, main);

      // Any other path of the site: the `web` window goes there.
      await main.goto('vexa://app/report.html?task=report-1');
      await main.waitForSelector('#text a[href="/companies/Acme%20Bio"]');
      await main.click('#open-site');
      await pageAt(run, `${site}/reports/report-1`);
      assert.equal(main.url(), 'vexa://app/report.html?task=report-1');

      // A record's link opens the record screen, and the menu-bar panel goes.
      await new Promise((r) => setTimeout(r, 500)); // past the panel's guard against a quick reopening
      run.app.child.kill('SIGUSR1'); // a left click on the tray icon
      const panel = await pageAt(run, 'vexa://app/panel.html');
      await waitFor('the menu-bar panel shown', () => shown(panel));
      await main.click('#text a[href="/companies/Acme%20Bio"]');
      await waitFor('the record screen', () => main.url() === 'vexa://app/entity.html?link=%2Fcompanies%2FAcme%2520Bio');
      await waitFor('the menu-bar panel hidden', async () => !(await shown(panel)));

      // The record's website button: the record's page of the site.
      await main.waitForSelector('.record-site');
      await main.click('.record-site');
      const web = await pageAt(run, `${site}/companies/Acme%20Bio`);

      // Signed out, the look-up panel offers "Open VEXA": the site's home in the `web` window.
      await script(run.service, 'GET', '/api/search/global', { status: 401, body: '' });
      const lookup = await openLookup(run, main);
      await typeFast(lookup, '.lookup-input', 'acme');
      await waitFor('the signed-out message', async () => (await panelLines(lookup))[0] === 'msg|Sign in to VEXA to look things up.');
      await lookup.click('.lookup-button');
      await waitFor('the site\u2019s home', () => web.url() === `${site}/chat`);
      await waitFor('the look-up panel hidden', async () => !(await shown(lookup)));

      // lookup_allow_selection puts the panel away.
      await openLookup(run, main);
      assert.deepEqual(await invoke(lookup, 'lookup_allow_selection', {}), { ok: true, value: null });
      await waitFor('the look-up panel hidden', async () => !(await shown(lookup)));
    });
  } finally {
    x.stop();
  }
});

test('with no region chosen, the look-up panel\u2019s "Open VEXA" shows the region picker', needsDisplay, async () => {
  const x = await privateDisplay();
  try {
    await withService({ settings: {}, args: ['--background'], env: { DISPLAY: x.display } }, async (run) => {
      const main = run.page;
      await main.waitForSelector('button[data-region]');
      assert.equal(await shown(main), false);
      const lookup = await openLookup(run, main);
      await typeFast(lookup, '.lookup-input', 'acme');
      await waitFor('the no-region message', async () => (await panelLines(lookup))[0] === 'msg|Choose your VEXA region first.');
      await lookup.click('.lookup-button');
      await waitFor('the main window shown', () => shown(main));
      assert.equal(main.url(), 'vexa://app/index.html');
      await waitFor('the look-up panel hidden', async () => !(await shown(lookup)));
      assert.equal(run.app.browser.targets().some((t) => t.url().startsWith(run.service.base)), false, 'no site window');
    });
  } finally {
    x.stop();
  }
});
