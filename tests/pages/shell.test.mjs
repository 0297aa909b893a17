// The main window's frame against the fake service: the sidebar and the
// account, the search palette's groups, order and caps, overtaken searches,
// toasts and the setup and settings page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, needsService, typeFast, waitFor } from './program.mjs';
import { requests, script, signIn, watchErrors, withService } from './shell_support.mjs';

const hit = (name, link) => ({ link, display: { 客户名称: name } });

async function mainAt(run, file) {
  return waitFor(`the main window at ${file}`, async () => {
    const page = await run.app.mainPage();
    return page.url().includes(file) ? page : null;
  });
}

async function openPalette(page, query) {
  await page.evaluate((q) => window.vexaShell.openPalette(q), query);
}

// The palette's rows as "group|tag|title|sub" lines, with notes as "note|text".
async function paletteRows(page) {
  return page.$$eval('.palette-list > *', (els) => {
    let group = '';
    const out = [];
    for (const el of els) {
      if (el.classList.contains('palette-group')) group = el.textContent;
      else if (el.classList.contains('palette-note-row')) out.push(`note|${el.textContent}`);
      else {
        const sub = el.querySelector('.palette-sub');
        out.push(`${group}|${el.querySelector('.palette-tag').textContent}|${el.querySelector('.palette-title').textContent}|${sub ? sub.textContent : ''}`);
      }
    }
    return out;
  });
}

async function settledRows(page) {
  return waitFor('the service results', async () => {
    // The palette always offers at least the ask row once drawn; an empty list
    // means the first draw has not happened yet.
    const rows = await paletteRows(page);
    return rows.length === 0 || rows.some((r) => r.startsWith('note|Searching')) ? null : rows;
  });
}

test('sidebar follows the sign-in; the palette groups, caps and orders the service hits', needsService, async () => {
  await withService({ settings: { region: 'global', setup_done: false } }, async (run) => {
    const page = await mainAt(run, 'setup.html');
    const errors = watchErrors(page);
    await page.waitForSelector('.shell-nav .nav-signin');
    assert.equal(await page.$eval('.shell-nav', (e) => e.getAttribute('aria-label')), 'VEXA');
    assert.equal(await page.$eval('.brand-sub', (e) => e.textContent), 'Desktop · Global');

    // Signed out: the palette offers signing in under the database heading.
    await openPalette(page, 'acme');
    assert.deepEqual(await settledRows(page), [
      'VEXA database|VEXA|Sign in to search VEXA|',
      'Do something|Ask|Ask VEXA: acme|',
    ]);
    await page.keyboard.press('Escape');

    await signIn(run, page);
    // The signed-out poll runs every 5 s: the sidebar shows the account within it.
    await page.waitForSelector('.account-slot .avatar', { timeout: 8000 });
    assert.equal(await page.$eval('.account-slot', (e) => e.textContent), 'DDemo User120 credits');

    await script(run.service, 'GET', '/api/search/global', {
      json: {
        results: {
          news: [{ link: '/news/1', display: { a: 'Late news' } }],
          ip: [{ link: '/ip/1', display: { 专利号: 'US 1', 状态: '有效' } }],
          companies: [1, 2, 3, 4, 5].map((n) => hit(`Co ${n}`, `/companies/Co${n}`)),
          assets: [{ display: { 资产名称: 'no link' } }, { link: '/assets/A/B', display: { 资产名称: 'AB-1', 临床阶段: 'Phase 2' } }],
        },
      },
    });
    await openPalette(page, '  acme ');
    assert.deepEqual(await settledRows(page), [
      'VEXA database|Company|Co 1|',
      'VEXA database|Company|Co 2|',
      'VEXA database|Company|Co 3|',
      'VEXA database|Drug|AB-1|Phase 2',
      'VEXA database|Patent|US 1|Active',
      'VEXA database|VEXA|Late news|',
      'Do something|Ask|Ask VEXA: acme|',
    ]);
    const searched = (await requests(run.service)).filter((r) => r.path === '/api/search/global').pop();
    assert.match(searched.target, /q=acme&limit=5/);

    // Keys: down stops at the last row; Enter runs it (the chat screen with the question).
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowDown');
    assert.equal(await page.$eval('.palette-row.is-active .palette-title', (e) => e.textContent), 'Ask VEXA: acme');
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowUp');
    assert.equal(await page.$eval('.palette-row.is-active .palette-title', (e) => e.textContent), 'Co 1');

    // A service failure other than the sign-in is one note.
    await script(run.service, 'GET', '/api/search/global', { status: 500, json: {} }, true);
    // Closed first: a closed palette has no rows, so the rows read next are the new search's.
    await page.keyboard.press('Escape');
    await openPalette(page, 'acme');
    assert.deepEqual(await settledRows(page), ["note|VEXA can't be searched right now.", 'Do something|Ask|Ask VEXA: acme|']);

    // An empty query lists nothing but the hint, and asks the service nothing.
    // (The program's own calls, such as the account's, may come meanwhile.)
    const searches = async () => (await requests(run.service)).filter((r) => r.path.startsWith('/api/search')).length;
    const before = await searches();
    await openPalette(page, '');
    assert.deepEqual(await paletteRows(page), ['note|Type a company, drug, target or question.']);
    assert.equal(await searches(), before);

    // Ctrl+K opens the palette; Escape closes it.
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('.palette-backdrop', (e) => e.hidden), true);
    await page.keyboard.down('Control');
    await page.keyboard.press('k');
    await page.keyboard.up('Control');
    assert.equal(await page.$eval('.palette-backdrop', (e) => e.hidden), false);

    // Typing quickly: one search for the whole text; a slow answer to an earlier search is never drawn.
    await page.keyboard.press('Escape');
    await script(run.service, 'GET', '/api/search/global', { delay_ms: 1500, json: { results: { companies: [hit('Slow', '/companies/Slow')] } } }, true);
    await openPalette(page, 'slow');
    await script(run.service, 'GET', '/api/search/global', { json: { results: { companies: [hit('Fast', '/companies/Fast')] } } }, true);
    await page.keyboard.press('End');
    await typeFast(page, '.palette-input', 'er', { after: true });
    await waitFor('the newer answer', async () => (await paletteRows(page)).includes('VEXA database|Company|Fast|'));
    await new Promise((r) => setTimeout(r, 1800));
    assert.ok(!(await paletteRows(page)).some((r) => r.includes('Slow')));
    const queries = (await requests(run.service)).filter((r) => r.path === '/api/search/global').slice(-2).map((r) => r.target);
    assert.match(queries[1], /q=slower&/);

    // Enter runs a row: the chat screen with the question.
    await openPalette(page, 'what next');
    await settledRows(page);
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowDown');
    await waitFor('the ask row', async () => (await page.$eval('.palette-row.is-active .palette-title', (e) => e.textContent)).startsWith('Ask VEXA'));
    const navigated = page.waitForNavigation().catch(() => null);
    await page.keyboard.press('Enter');
    await navigated;
    assert.match(page.url(), /chat\.html\?ask=what%20next$/);
    assert.deepEqual(errors, []);
  });
});

test('shell functions: toasts, view cache, paths of the site', needsService, async () => {
  await withService({ settings: { region: 'global', setup_done: false }, lang: 'zh' }, async (run) => {
    const page = await mainAt(run, 'setup.html');
    await page.waitForSelector('.shell-nav .nav-brand');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
    assert.equal(await page.$eval('.brand-sub', (e) => e.textContent), '桌面版 · 全球');
    const site = new URL(run.service.base).hostname;
    const paths = await page.evaluate((host) => {
      const s = window.vexaShell;
      const [, global] = document.querySelector('meta[name="vexa-site-domains"]').content.split(' ');
      return [
        s.vexaPath('/companies/A?x=1'),
        s.vexaPath('//evil.example/x'),
        s.vexaPath(`https://${global}/assets/A/B?tab=1#f`),
        s.vexaPath(`https://${host}/chat`),
        s.vexaPath('https://example.com/companies/A'),
        s.vexaPath('not an address'),
      ];
    }, site);
    assert.deepEqual(paths, ['/companies/A?x=1', null, '/assets/A/B?tab=1', '/chat', null, null]);

    const cache = await page.evaluate(() => {
      const s = window.vexaShell;
      s.remember('x', { a: 1 });
      const kept = s.recall('x');
      s.remember('x', null);
      localStorage.setItem('vexa.view.bad', '{');
      return [kept, s.recall('x'), s.recall('bad')];
    });
    assert.deepEqual(cache, [{ a: 1 }, null, null]);

    await page.evaluate(() => window.vexaShell.toast('one'));
    await new Promise((r) => setTimeout(r, 4000));
    await page.evaluate(() => window.vexaShell.toast('two'));
    await new Promise((r) => setTimeout(r, 3000));
    assert.deepEqual(await page.$eval('.toast', (e) => [e.hidden, e.textContent, e.getAttribute('role')]), [false, 'two', 'status']);
    await new Promise((r) => setTimeout(r, 3500));
    assert.equal(await page.$eval('.toast', (e) => e.hidden), true);

    // Signed out ("no_region" alike): the account, reports and chats leave the cache; the state stays.
    await page.evaluate(() => {
      window.vexaShell.remember('account', { name: 'Old', credits: 1 });
      window.vexaShell.remember('reports', [1]);
      window.vexaShell.remember('chats', [1]);
      return window.vexaShell.refreshAccount();
    });
    assert.deepEqual(
      await page.evaluate(() => ['account', 'reports', 'chats', 'state'].map((k) => window.vexaShell.recall(k) !== null)),
      [false, false, false, true],
    );
    assert.equal(await page.$eval('.nav-signin', (e) => e.textContent), '登录');
  });
});
