// The first-run setup wizard and the Settings screen it becomes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, needsService, startDisplay, waitFor } from './program.mjs';
import { watchErrors, withService } from './shell_support.mjs';
import { chooseFolder, needsDesktop } from './desktop_support.mjs';

async function steps(page) {
  return page.$$eval('.step-list li', (items) =>
    items.map((li) => `${li.querySelector('.step-mark').textContent} ${li.querySelector('.step-label').textContent}${li.classList.contains('is-current') ? ' *' : ''}`),
  );
}

test('the wizard: four steps, its buttons, start at login, and Skip', needsService, async () => {
  await withService({ settings: { region: 'global', setup_done: false } }, async (run) => {
    const page = await run.app.mainPage();
    const errors = watchErrors(page);
    await page.waitForSelector('.step-list li');
    assert.deepEqual(await steps(page), ['1 Region and sign-in *', '2 Deal folders', '✓ Look-up from any app', '4 Start with your computer']);
    assert.equal(await page.$eval('.back', (e) => e.hidden), true);
    assert.equal(await page.$eval('.next', (e) => e.textContent), 'Continue');
    assert.equal(await page.$eval('.signin-status', (e) => e.textContent), 'Not signed in yet');

    await page.click('.step-list li:nth-child(4) button');
    assert.equal(await page.$eval('.next', (e) => e.textContent), 'Finish');
    assert.equal(await page.$eval('.skip', (e) => e.hidden), true);
    assert.equal(await page.$eval('.back', (e) => e.hidden), false);

    const entry = join(run.folders.env.XDG_CONFIG_HOME, 'autostart', 'com.vexadeals.app.desktop');
    await page.click('.open-at-login');
    await waitFor('the login item', () => existsSync(entry));
    assert.match(readFileSync(entry, 'utf8'), /^Exec=".*" --background$/m);
    await waitFor('the step done', async () => (await steps(page))[3].startsWith('✓'));
    await page.click('.open-at-login');
    await waitFor('the login item removed', () => !existsSync(entry));

    await page.click('.step-list li:nth-child(1) button');
    await Promise.all([page.waitForNavigation(), page.click('.skip')]);
    assert.match(page.url(), /app\.html$/);
    assert.equal(run.folders.settings().setup_done, true);
    assert.deepEqual(errors, []);
  });
});

test('settings: every step a card inside the shell, in Chinese', needsService, async () => {
  await withService({ settings: { region: 'china', setup_done: true }, lang: 'zh' }, async (run) => {
    const page = await run.app.mainPage();
    await page.goto('vexa://app/setup.html');
    await page.waitForSelector('.settings-cards .step-card');
    assert.equal(await page.title(), 'VEXA · 设置');
    assert.equal(await page.$eval('.wizard', (e) => e.hidden), true);
    assert.deepEqual(await page.$$eval('.step-card h2', (els) => els.map((e) => e.textContent)), ['区域与登录', '交易文件夹', '任意应用中速查', '开机启动']);
    assert.match(await page.$eval('.region-text', (e) => e.textContent), /^中国 · /);
    assert.equal(await page.$eval('.shell-nav .is-active', (e) => e.getAttribute('aria-current')), 'page');
    assert.equal(await page.$eval('.shell-nav .is-active .nav-label', (e) => e.textContent), '设置');
  });
});

// Notes of some megabytes, so that reading a few of them lasts long enough to be watched.
function notes(n) {
  const lines = [];
  for (let k = 0; lines.length < 25000; k++)
    lines.push(`Note ${n}.${k}: milestone ${k % 97} of programme ${n} pays ${k % 13}m after the read-out of study ${k}.`);
  return `${lines.join('\n\n')}\n`;
}

test('a folder chosen in the wizard: its chip follows the reading to the count, and keeps it', needsDesktop, async () => {
  const screen = await startDisplay();
  const env = { ...process.env, DISPLAY: screen.display };
  let deal;
  const prepare = ({ folders }) => {
    deal = join(folders.root, 'home', 'Deal Acme');
    mkdirSync(deal, { recursive: true });
    for (let n = 1; n <= 4; n++) writeFileSync(join(deal, `notes ${n}.txt`), notes(n));
  };
  try {
    await withService({ settings: { region: 'global', setup_done: false }, prepare, env: { DISPLAY: screen.display } }, async (run) => {
      const page = await run.app.mainPage();
      const errors = watchErrors(page);
      const chip = () => page.$eval('.folder-row .chip', (e) => e.textContent).catch(() => null);
      const read = async () => {
        const overview = await invoke(page, 'deals_overview', {});
        return overview.value.find((f) => f.path === deal);
      };
      await page.waitForSelector('.step-list li');
      await page.click('.next');
      // Every count the chip shows, from the folder's first row on.
      await page.evaluate(() => {
        window.chipsShown = [];
        new MutationObserver(() => {
          const chip = document.querySelector('.folder-row .chip');
          if (chip && chip.textContent !== window.chipsShown.at(-1)) window.chipsShown.push(chip.textContent);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      await page.click('.choose-folder');
      await chooseFolder(env, run.app.child.pid, 'Choose a deal folder for VEXA to read', deal);

      // The chip counts up as the files are read, without a step being shown again
      // (on a fast machine it may go from the first count to the last at once).
      await waitFor('the chip to show every file', async () => (await chip()) === '4 files');
      const shown = await page.evaluate(() => window.chipsShown);
      const counts = shown.map((t) => Number((/^(\d+) files$/.exec(t) || [])[1]));
      assert.ok(counts.every((c, i) => i === 0 || c > counts[i - 1]), `shown: ${shown.join(', ')}`);
      await waitFor('the reading to end', async () => (await read()).reading === null);
      assert.equal(await chip(), '4 files');
      await page.click('.back');
      await page.click('.next');
      assert.equal(await chip(), '4 files');

      // Files added while another step is shown are counted when the folders' step comes back.
      await page.click('.back');
      for (const n of [5, 6]) writeFileSync(join(deal, `notes ${n}.txt`), notes(n));
      await waitFor('the new files read', async () => {
        const f = await read();
        return f.reading === null && f.counts.files === 6;
      });
      await page.click('.next');
      await waitFor('the chip to show the new files', async () => (await chip()) === '6 files');
      assert.deepEqual(errors, []);
    });
  } finally {
    screen.stop();
  }
});
