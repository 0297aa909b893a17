// The reports and report screens in the real program, against the fake
// service's standing reports: the list with its filters and day headings, one
// report with its files, saving and opening a file, in English and Chinese.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { needsService, waitFor } from './program.mjs';
import { signIn, withService } from './shell_support.mjs';

async function rows(page) {
  return page.$$eval('#list > *', (items) =>
    items.map((e) => (e.classList.contains('list-day') ? `# ${e.textContent}` : e.querySelector('.title-text').textContent)),
  );
}

async function show(page, address) {
  await page.goto(`vexa://app/${address}`);
}

// Signed in on the Global region; opened files and sites are recorded by a
// stand-in for the system's browser instead of being opened.
test('the reports list, its filters and one report with its files', needsService, async () => {
  await withService({ recordOpened: true }, async (run) => {
    const { page: main, folders, opened } = run;
    await signIn(run, main);
    await show(main, 'reports.html');
    await waitFor('the list', async () => (await rows(main)).length > 2);

    // Newest first under local day headings; the cancelled report has its tag.
    const listed = await rows(main);
    assert.deepEqual(listed.slice(0, 3), ['# Today', 'Market map', 'Acme Bio deal scan']);
    assert.equal(listed.filter((r) => !r.startsWith('# ')).length, 5);
    assert.ok(listed.includes('# Yesterday') || listed.includes('# Today'), listed.join(' | '));
    assert.deepEqual(
      await main.$$eval('[data-filter]', (b) => b.map((e) => e.textContent)),
      ['All 5', 'Running 1', 'Needs attention 1', 'Ready 2'],
    );
    assert.deepEqual(await main.$$eval('.status-chip', (c) => c.map((e) => e.textContent)), [
      'Running',
      'Needs attention',
      'Stopped',
    ]);
    assert.equal(await main.title(), 'VEXA · Reports');
    // The row of a report with its own title names its service.
    assert.match(await main.$eval('[data-task="report-1"] .row-sub', (e) => e.textContent), /^Deal scan/);

    await main.click('[data-filter="running"]');
    assert.deepEqual(await rows(main), ['# Today', 'Market map']);
    await main.click('[data-filter="attention"]');
    assert.deepEqual((await rows(main)).filter((r) => !r.startsWith('# ')), ['Beta Pharma licensing terms']);
    // The list was kept for the next visit.
    assert.equal(await main.evaluate(() => JSON.parse(localStorage.getItem('vexa.view.reports')).length), 5);

    // One report: its files in format order, its text, saving and opening a file.
    await main.click('[data-filter="all"]');
    await Promise.all([main.waitForNavigation(), main.click('[data-task="report-1"]')]);
    assert.equal(new URL(main.url()).searchParams.get('task'), 'report-1');
    await main.waitForSelector('#files button');
    assert.equal(await main.$eval('#title', (e) => e.textContent), 'Acme Bio deal scan');
    assert.deepEqual(await main.$$eval('#files button', (b) => b.map((e) => [e.textContent, e.title])), [
      ['Word', 'Acme Bio deal scan.docx'],
      ['PDF', 'out/Acme Bio deal scan.pdf'],
    ]);
    assert.equal(await main.$eval('#text h1', (e) => e.textContent), 'Acme Bio deal scan');
    assert.equal(await main.$eval('#state', (e) => e.textContent), '');

    await main.click('#files button');
    await waitFor('the saved line', async () =>
      (await main.$eval('#saved', (e) => e.textContent)) === 'Saved on this computer as Acme Bio deal scan.docx.');
    const saved = join(folders.env.HOME, 'Documents', 'VEXA Reports', 'Acme Bio deal scan.docx');
    assert.equal(readFileSync(saved, 'utf8'), 'demo report file\n');
    await waitFor('the file to be opened', () => opened().some((line) => line.includes('Acme%20Bio%20deal%20scan.docx')));
    assert.deepEqual(
      folders.settings().saved_reports.map((s) => [s.task_id, s.path]),
      [['report-1', saved]],
    );

    // A failed report shows the service's message; a running one says so.
    await show(main, 'report.html?task=report-3');
    await waitFor('the message', async () =>
      (await main.$eval('#state', (e) => e.textContent)) === 'The service could not reach the licensing database.');
    assert.equal(await main.$eval('#text', (e) => e.hidden), true);
    await show(main, 'report.html?task=report-2');
    await waitFor('the running line', async () =>
      (await main.$eval('#state', (e) => e.textContent)).startsWith('VEXA is still writing this report.'));
    assert.equal(await main.$eval('#title', (e) => e.textContent), 'Market map');
  });
});

test('the report screens in Chinese, and signed out', needsService, async () => {
  await withService({ lang: 'zh', recordOpened: true }, async (run) => {
    const main = run.page;
    // Signed out: the banner shows and the list is empty.
    await show(main, 'reports.html');
    await waitFor('the sign-in banner', async () => !(await main.$eval('#sign-in', (e) => e.hidden)));
    await waitFor('the empty list', async () => (await main.$eval('#list', (e) => e.textContent)) === '这里还没有报告。');
    assert.equal(await main.title(), 'VEXA · 报告');

    await signIn(run, main);
    await show(main, 'reports.html');
    await waitFor('the list', async () => (await rows(main)).length > 2);
    assert.equal((await rows(main))[0], '# 今天');
    assert.deepEqual(
      await main.$$eval('[data-filter]', (b) => b.map((e) => e.textContent)),
      ['全部 5', '进行中 1', '需处理 1', '已完成 2'],
    );
    await show(main, 'report.html?task=report-4');
    await main.waitForSelector('#files button');
    assert.deepEqual(await main.$$eval('#files button', (b) => b.map((e) => e.textContent)), ['Excel']);
    assert.equal(await main.$eval('[data-text="openSite"]', (e) => e.textContent), '在网站中打开');

    // Opened before the list was ever seen (from a notification), a report gets its name from a fresh list.
    await main.evaluate(() => localStorage.removeItem('vexa.view.reports'));
    await show(main, 'report.html?task=report-1');
    await waitFor('the name from the list', async () => (await main.$eval('#title', (e) => e.textContent)) === 'Acme Bio deal scan');
    assert.equal(await main.title(), 'VEXA · Acme Bio deal scan');
  });
});
