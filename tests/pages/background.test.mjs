// The background tasks that the set-up step starts, in the real program on the
// fake service, with their first waits shortened (VEXA_TEST_FIRST_WAIT): the
// report watcher's first pass after sign-in announces and saves a newly ready
// report, the morning brief's daily check announces the day's counts, the
// update checker offers the fake's newer signed release, and clicks on the
// notifications open what they announce.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor, withProgram } from './program.mjs';
import { script } from './shell_support.mjs';
import {
  changeSettings,
  dialog,
  needsDesktop,
  prepare,
  privateBus,
  recordNotifications,
  signInFirst,
  signedManifest,
} from './desktop_support.mjs';

// A time zone in which it is about noon now, past the brief's 08:30, and the
// local day in it.
function noonZone() {
  const offset = 12 - new Date().getUTCHours(); // -11 to 12 hours east of UTC
  const day = new Date(Date.now() + offset * 3600e3).toISOString().slice(0, 10);
  return { tz: `VEX${offset >= 0 ? '-' : '+'}${Math.abs(offset)}`, day };
}

test('after sign-in the first passes announce and save a ready report, the morning brief and a newer release', needsDesktop, async () => {
  const bus = await privateBus();
  const setup = await prepare({ DBUS_SESSION_BUS_ADDRESS: bus.address });
  const server = await recordNotifications(bus.address);
  const { folders, service } = setup;
  try {
    await signInFirst(setup);
    assert.deepEqual(server.notified(), [], 'the held-back tasks raised nothing');
    // The watcher has seen the reports before: the one that became ready since is new.
    changeSettings(folders, (s) => (s.reports_baseline = true));
    await script(service, 'GET', '/desktop/latest.json', { json: signedManifest(folders.root, '0.6.0') });

    const zone = noonZone();
    const env = { ...setup.env, VEXA_TEST_FIRST_WAIT: '1', TZ: zone.tz, DISPLAY: process.env.DISPLAY };
    await withProgram({ folders, env }, async ({ page, app }) => {
      // The report watcher: the ready report saved into the reports folder and announced.
      const report = await waitFor('the report notification', () =>
        server.notified().find((n) => n.summary === 'Report ready'),
      );
      assert.equal(report.body, 'Acme Bio deal scan\nSaved in VEXA Reports. Click to open.');
      assert.equal(report.app, 'VEXA');
      const saved = join(folders.env.HOME, 'Documents', 'VEXA Reports', 'Acme Bio deal scan.docx');
      assert.equal(readFileSync(saved, 'utf8'), 'demo report file\n');
      await waitFor('the saved file remembered', () =>
        folders.settings().saved_reports?.some((s) => s.task_id === 'report-1' && s.path === saved),
      );

      // The morning brief: the day's counts, once, and the day remembered.
      const brief = await waitFor('the brief notification', () =>
        server.notified().find((n) => n.summary === 'Your morning brief'),
      );
      assert.equal(brief.body, '1 deal update · 1 new signal · 1 catalyst this week');
      await waitFor('the brief\u2019s day remembered', () => folders.settings().last_brief_day === zone.day);

      // The update checker: the prompt for the newer release, drawn on the screen.
      await dialog(process.env, app.child.pid, 'Update available');

      // A click on the report's notification opens the saved file; on the brief's, the brief screen.
      server.click(report.id);
      await waitFor('the saved file to be opened', () =>
        setup.opened().some((line) => line.includes('VEXA%20Reports/Acme%20Bio%20deal%20scan.docx')),
      );
      server.click(brief.id);
      await waitFor('the brief screen', () => page.url() === 'vexa://app/brief.html');
      assert.equal(server.notified().filter((n) => n.summary !== 'VEXA is still running').length, 2);
    });
  } finally {
    server.stop();
    bus.stop();
    setup.stop();
  }
});
