// The first-run setup wizard and the Settings screen it becomes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { needsService, waitFor } from './program.mjs';
import { watchErrors, withService } from './shell_support.mjs';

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
