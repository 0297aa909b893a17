// The region picker in the real program: the first start shows it, and a real
// click on Global saves the region and takes the window to the setup page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeFolders, start, waitFor } from './program.mjs';

test('a first start shows the region picker with no region marked', async () => {
  const folders = makeFolders();
  const app = await start(folders);
  try {
    const page = await app.mainPage();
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
  } finally {
    await app.stop();
    folders.remove();
  }
});

test('choosing Global saves the region and opens the setup page', async () => {
  const folders = makeFolders();
  const app = await start(folders);
  try {
    const page = await app.mainPage();
    await page.waitForSelector('button[data-region="global"]');
    await Promise.all([page.waitForNavigation(), page.click('button[data-region="global"]')]);
    assert.equal(page.url(), 'vexa://app/setup.html');
    assert.equal(folders.settings().region, 'global');
    await waitFor('the log line', () => /\[vexa_desktop::region\]\[INFO\] region set to global/.test(folders.log()));
  } finally {
    await app.stop();
    folders.remove();
  }
});

test('a region already chosen opens the setup page at start', async () => {
  const folders = makeFolders();
  let app = await start(folders);
  try {
    const page = await app.mainPage();
    await page.waitForSelector('button[data-region="china"]');
    await Promise.all([page.waitForNavigation(), page.click('button[data-region="china"]')]);
  } finally {
    await app.stop();
  }
  app = await start(folders);
  try {
    const page = await app.mainPage();
    await waitFor('the setup page', () => page.url() === 'vexa://app/setup.html');
    assert.equal(folders.settings().region, 'china');
  } finally {
    await app.stop();
    folders.remove();
  }
});
