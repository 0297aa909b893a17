// The record screen against the fake service: facts, money in both languages,
// lists and their paging, links between records, and the failures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { needsService, waitFor } from './program.mjs';
import { requests, script, signIn, watchErrors, withService } from './shell_support.mjs';

const deal = {
  交易名称: 'Acme / Beta',
  交易类型: '许可',
  买方公司: 'Beta Pharma',
  '卖方/合作方': 'A/B Bio',
  '首付款($M)': '300',
  '交易总额($M)': '2,600',
  '里程碑总额($M)': 'N/A',
  宣布日期: '2024-05-01',
  linked_assets: [{ asset_name: 'AB-1', company: 'A/B Bio', target: 'PD-1', role: 'subject', stage: 'Phase 2' }],
};

async function openRecord(run, link) {
  const page = await run.app.mainPage();
  await page.goto(`vexa://app/entity.html?link=${encodeURIComponent(link)}`);
  return page;
}

const facts = (page) =>
  page.$$eval('.record-facts .fact', (els) => els.map((e) => `${e.querySelector('.fact-label').textContent}=${e.querySelector('.fact-value').textContent}`));

test('a deal: facts, money and terms, linked drugs; Chinese money', needsService, async () => {
  for (const lang of ['en', 'zh']) {
    await withService({ lang }, async (run) => {
      const page = await run.app.mainPage();
      await signIn(run, page);
      await script(run.service, 'GET', '/api/deals/*', { json: deal });
      const errors = watchErrors(page);
      await openRecord(run, '/deals/Acme%20%2F%20Beta');
      await page.waitForSelector('.record-facts');
      const shown = await facts(page);
      if (lang === 'en') {
        assert.equal(await page.title(), 'VEXA · Acme / Beta');
        assert.deepEqual(shown.filter((f) => /Upfront|Total|Milestones|Type/.test(f)), [
          'Type=License', 'Upfront=USD 300m', 'Milestones=N/A', 'Total value=USD 2.6bn',
        ]);
        assert.equal(await page.$eval('.record-sub', (e) => e.textContent), 'License · 2024-05-01');
        assert.equal(await page.$eval('.record-item-sub', (e) => e.textContent), 'A/B Bio · PD-1 · Main drug');
        assert.equal(await page.$eval('.shell-nav .is-active .nav-label', (e) => e.textContent), 'Search');
        // A drug whose company holds a slash links with that slash written %252F.
        await Promise.all([page.waitForNavigation(), page.click('.record-item')]);
        assert.equal(new URL(page.url()).searchParams.get('link'), '/assets/A%252FB%2520Bio/AB-1');
        const asked = await waitFor('the drug asked', async () =>
          (await requests(run.service)).find((r) => r.path.startsWith('/api/assets/')),
        );
        assert.equal(asked.path, '/api/assets/A%252FB%20Bio/AB-1');
      } else {
        assert.deepEqual(shown.filter((f) => /首付款|交易总额/.test(f)), ['首付款=3 亿美元', '交易总额=26 亿美元']);
      }
      assert.deepEqual(errors, []);
    });
  }
});

test('a company: its subtitle in English words, lists paged by Show more, list failure', needsService, async () => {
  await withService({}, async (run) => {
    const page = await run.app.mainPage();
    await signIn(run, page);
    await script(run.service, 'GET', '/api/companies/*', { json: { 客户名称: '艾可', name_i18n: 'Acme', 所处国家: '美国', 客户类型: '投资机构' } });
    const drugs = Array.from({ length: 40 }, (_, i) => ({ 资产名称: `D${i + 1}`, 所属客户: 'Acme' }));
    await script(run.service, 'GET', '/api/companies/*/assets', { json: { items: drugs, total: 45, total_pages: 3 } });
    await script(run.service, 'GET', '/api/companies/*/deals', { status: 500, json: {} });
    await script(run.service, 'GET', '/api/companies/*/trials', { json: [] });
    await openRecord(run, '/companies/Acme');
    await page.waitForSelector('.record-list-card .record-more-button');
    assert.equal(await page.$eval('.record-sub', (e) => e.textContent), 'Investor · United States');
    const card = async () =>
      page.evaluate(() => {
        const c = [...document.querySelectorAll('.record-list-card')].find((e) => e.querySelector('.record-card-title').textContent.startsWith('Drugs'));
        return { rows: c.querySelectorAll('.record-item').length, counter: c.querySelector('.record-counter').textContent };
      });
    assert.deepEqual(await card(), { rows: 8, counter: '8 of 45' });
    await page.click('.record-more-button');
    assert.deepEqual(await card(), { rows: 33, counter: '33 of 45' });
    await page.click('.record-more-button');
    assert.deepEqual(await card(), { rows: 40, counter: '40 of 45' });
    await script(run.service, 'GET', '/api/companies/*/assets', { json: { items: [{ 资产名称: 'D41' }], total: 45, total_pages: 3 } });
    await page.click('.record-more-button');
    await waitFor('page 2', async () => (await card()).rows === 41);
    const pages = (await requests(run.service)).filter((r) => r.path.endsWith('/assets')).map((r) => r.query);
    assert.deepEqual(pages, ['page=1', 'page=2']);
    const texts = await page.$$eval('.record-list-card', (els) => els.map((e) => e.textContent));
    assert.ok(texts.some((t) => t.startsWith('Deals') && t.includes("This list couldn't load.")), texts.join('\n'));
    assert.ok(texts.some((t) => t.startsWith('Trials') && t.includes('None recorded.')), texts.join('\n'));
  });
});

test('not found does not retry; a busy service says it will try again; signed out offers sign-in', needsService, async () => {
  await withService({}, async (run) => {
    let page = await openRecord(run, '/ip/K1');
    await waitFor('the sign-in banner', () => page.$eval('.record-signin', (e) => !e.hidden));
    await signIn(run, page);
    await waitFor('the record after signing in', async () => (await page.$eval('.record-title', (e) => e.textContent)) === 'US 12,345,678 B2', 10000);

    await script(run.service, 'GET', '/api/clinical/*', { status: 404, json: {} });
    page = await openRecord(run, '/clinical/X');
    await waitFor('not found', async () => (await page.$eval('.record-state', (e) => e.textContent)).startsWith('VEXA has no record'));
    page = await openRecord(run, '/nothing');
    await waitFor('not a record', async () => (await page.$eval('.record-state', (e) => e.textContent)).startsWith('VEXA has no record'));
    await script(run.service, 'GET', '/api/deals/*', { status: 503, json: {} }, true);
    page = await openRecord(run, '/deals/D');
    await waitFor('the failure', async () => {
      const state = await page.$eval('.record-state', (e) => e.textContent);
      return state.startsWith("This record couldn't load");
    });
  });
});
