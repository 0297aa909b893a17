// The region picker in the real program: the first start shows it, and a real
// click on Global saves the region and takes the window to the setup page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { makeFolders, waitFor, withProgram } from './program.mjs';

test('a first start shows the region picker with no region marked', async () => {
  await withProgram({}, async ({ page, folders }) => {
    await page.waitForSelector('button[data-region="global"]');
    assert.equal(page.url(), 'vexa://app/index.html');
    assert.equal(await page.title(), 'VEXA');
    const regions = await page.$$eval('button[data-region]', (bs) =>
      bs.map((b) => ({ region: b.dataset.region, current: b.classList.contains('is-current'), name: b.querySelector('.name').textContent })),
    );
    assert.deepEqual(regions, [
      { region: 'china', current: false, name: 'China' },
      { region: 'global', current: false, name: 'Global' },
    ]);
    assert.equal(folders.settings(), null, 'nothing is saved before a choice');

    // Opened again with the region now set, the picker marks it; the query is the page's own.
    await page.goto('vexa://app/index.html?current=global');
    await page.waitForSelector('button.is-current');
    assert.deepEqual(await page.$$eval('button.is-current', (bs) => bs.map((b) => b.dataset.region)), ['global']);
    assert.equal(await page.evaluate(() => location.search), '?current=global');
  });
});

test('the picker shows the site domains of the hosts the program talks to', async () => {
  // Nothing listens there: the picker only shows the address, it does not call it.
  await withProgram({ env: { VEXA_SERVICE_BASE: 'https://127.0.0.9:9' } }, async ({ page }) => {
    await page.waitForSelector('button[data-region="global"]');
    const domains = await page.$$eval('button[data-region] .domain', (ds) => ds.map((d) => d.textContent));
    assert.deepEqual(domains, ['127.0.0.9', '127.0.0.9']);
  });
});

test('choosing Global saves the region and opens the setup page', async () => {
  await withProgram({}, async ({ page, folders }) => {
    await page.waitForSelector('button[data-region="global"]');
    await Promise.all([page.waitForNavigation(), page.click('button[data-region="global"]')]);
    assert.equal(page.url(), 'vexa://app/setup.html');
    assert.equal(folders.settings().region, 'global');
    await waitFor('the log line', () => /\[vexa_desktop::region\]\[INFO\] region set to global/.test(folders.log()));
  });
});

test('a region already chosen opens the setup page at start', async () => {
  const folders = makeFolders();
  try {
    await withProgram({ folders }, async ({ page }) => {
      await page.waitForSelector('button[data-region="china"]');
      await Promise.all([page.waitForNavigation(), page.click('button[data-region="china"]')]);
    });
    await withProgram({ folders }, async ({ page }) => {
      await waitFor('the setup page', () => page.url() === 'vexa://app/setup.html');
      assert.equal(folders.settings().region, 'china');
    });
  } finally {
    folders.remove();
  }
});

test('the picker speaks Chinese when the system does, and a failed choice shows its error', async () => {
  await withProgram({ env: { LANGUAGE: 'zh_CN', LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8' } }, async ({ page, folders }) => {
    await page.waitForSelector('button[data-region="global"]');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
    assert.equal(await page.$eval('h1', (e) => e.textContent), '欢迎使用 VEXA');
    assert.equal(await page.$eval('button[data-region="global"] .name', (e) => e.textContent), '海外区');

    // The settings folder cannot be made: a file stands in its way (in place of the
    // folder that the window state, written soon after the window first shows, made).
    mkdirSync(dirname(dirname(folders.settingsFile)), { recursive: true });
    rmSync(dirname(folders.settingsFile), { recursive: true, force: true });
    writeFileSync(dirname(folders.settingsFile), 'not a folder');
    await page.click('button[data-region="china"]');
    await page.waitForSelector('.error:not([hidden])');
    assert.equal(await page.$eval('.error', (e) => e.textContent), 'VEXA 无法打开，请检查网络连接后重试。');
    assert.equal(await page.$$eval('button[data-region]', (bs) => bs.every((b) => !b.disabled && !b.classList.contains('is-loading'))), true);
    assert.equal(page.url(), 'vexa://app/index.html');
  });
});
