// Files downloaded by the service's site in the `web` window: saved in the
// download folder, a document opened, anything else shown in its folder, and a
// broken download reported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { invoke, makeFolders, needsService, startService, waitFor, withProgram } from './program.mjs';
import { recordOpened } from './shell_support.mjs';

// Scripts a file of the site that the browser downloads rather than shows.
async function serveFile(page, route, name, body, extra = {}) {
  const ok = await page.evaluate(
    async (route, answer) => {
      const r = await fetch('/__fake/answer', { method: 'POST', body: JSON.stringify({ method: 'GET', route, answer }) });
      return r.ok;
    },
    route,
    {
      status: 200,
      body,
      content_type: 'application/octet-stream',
      headers: { 'Content-Disposition': `attachment; filename="${name}"` },
      ...extra,
    },
  );
  assert.equal(ok, true);
}

// Starts a download as a link of the page would.
function download(page, route) {
  return page.evaluate((route) => {
    const a = document.createElement('a');
    a.href = route;
    document.body.append(a);
    a.click();
  }, route);
}

test('a download started on the service site lands in the download folder and is opened or shown', needsService, async () => {
  const folders = makeFolders();
  const service = await startService(folders);
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true }));
  Object.assign(folders.env, service.env);
  const opened = recordOpened(folders);
  const saved = join(folders.env.HOME, 'Downloads');
  try {
    await withProgram({ folders }, async ({ page: main, app }) => {
      assert.deepEqual(await invoke(main, 'app_sign_in', {}), { ok: true, value: null });
      const web = await waitFor('the site window', async () => {
        for (const p of await app.browser.pages()) if (p.url().startsWith(service.base)) return p;
        return null;
      });

      // A document in capitals: saved and opened with its program.
      await serveFile(web, '/files/report', 'Report.DOCX', 'PK document');
      await download(web, '/files/report');
      const report = join(saved, 'Report.DOCX');
      await waitFor('the opened document', () => opened().some((line) => line.endsWith('/Report.DOCX')));
      assert.equal(readFileSync(report, 'utf8'), 'PK document');

      // Anything else: shown in its folder (the folder itself here, with no file manager on the bus).
      await serveFile(web, '/files/table', 'table.csv', 'a,b\n1,2\n');
      await download(web, '/files/table');
      await waitFor('the shown folder', () => opened().some((line) => line.endsWith('/Downloads')));
      assert.equal(readFileSync(join(saved, 'table.csv'), 'utf8'), 'a,b\n1,2\n');
      assert.ok(!opened().some((line) => line.endsWith('/table.csv')), opened().join('\n'));

      // A name whose bidirectional controls would show it as another name and
      // kind is saved without them, and next to a file of that name, not over it.
      writeFileSync(join(saved, 'excod.pdf'), 'the user\'s own');
      await serveFile(web, '/files/disguised', 'x', 'disguised', {
        headers: { 'Content-Disposition': "attachment; filename*=UTF-8''%E2%80%AEexcod.pdf%E2%81%A9" },
      });
      await download(web, '/files/disguised');
      await waitFor('the disguised download', () => opened().some((line) => line.endsWith('/excod%20(2).pdf')));
      assert.equal(readFileSync(join(saved, 'excod (2).pdf'), 'utf8'), 'disguised');
      assert.equal(readFileSync(join(saved, 'excod.pdf'), 'utf8'), 'the user\'s own');
      assert.deepEqual(readdirSync(saved).filter((name) => /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/.test(name)), []);

      // A download that breaks off is reported, and nothing is opened for it.
      await serveFile(web, '/files/broken', 'broken.pdf', 'x'.repeat(4096), { break_after: 100 });
      await download(web, '/files/broken');
      await waitFor('the failure in the log', () => folders.log().includes('download failed'));
      assert.ok(!opened().some((line) => line.endsWith('/broken.pdf')), opened().join('\n'));

      const log = folders.log();
      assert.match(log, /download started: Report\.DOCX/);
      assert.match(log, /download started: table\.csv/);
      assert.ok(!existsSync(join(saved, 'broken.pdf')) || readFileSync(join(saved, 'broken.pdf')).length < 4096);
    });
  } finally {
    service.stop();
    folders.remove();
  }
});
