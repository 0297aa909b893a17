// The Today and brief screens in the real program against the fake service, in
// English and Chinese: needs, running and recent reports from the standing
// reports, a meeting brief written today, the morning brief card and the whole
// brief of the week; signed out, both screens ask for a sign-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { needsService, waitFor } from './program.mjs';
import { script, signIn, withService } from './shell_support.mjs';

// The week's brief: one of each kind, and the cases the screen words itself.
const LONG_BODY = 'x'.repeat(221);
const WEEK = {
  pipeline_changes: [
    { opportunity_name: 'Acme licensing', project_name: 'AB-101', event_type: 'stage_changed', created_at: '2026-03-04 10:00:00' },
    { project_name: 'CD-7', created_at: 'last week' },
  ],
  recent_signals: [
    { title: 'Acme raises', body: LONG_BODY, occurred_at: '2026-03-02', source_url: 'HTTPS://news.example/acme' },
    { title: 'Beta files', body: 'y'.repeat(220), source_url: 'javascript:alert(1)' },
  ],
  watched_catalysts: [{ company: 'Acme', asset: 'AB-101', event: 'Read-out', phase: 'Phase 2', date: 'Q3 2026' }],
  stale_opportunities: [
    { name: 'Gamma deal', stage: 'term_sheet', counterparty: 'Gamma Tx' },
    { name: 'Delta deal', stage: 'dd' },
  ],
};

// The program on the fake service, with two meeting briefs (one of two days ago)
// in the reports folder, recording what it opens in the system's browser.
function withToday(lang, body) {
  const prepare = ({ folders }) => {
    const reports = join(folders.root, 'reports');
    const briefs = join(reports, lang === 'zh' ? '会议简报' : 'Meeting briefs');
    mkdirSync(briefs, { recursive: true });
    const now = Date.now() / 1000;
    writeFileSync(join(briefs, 'Beta Pharma.DOCX'), 'PK');
    writeFileSync(join(briefs, 'Old.docx'), 'PK');
    utimesSync(join(briefs, 'Old.docx'), now - 2 * 86400, now - 2 * 86400);
    mkdirSync(dirname(folders.settingsFile), { recursive: true });
    writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true, reports_folder: reports }));
  };
  return withService({ lang, recordOpened: true, prepare }, body);
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));
const greetingOf = (words) => {
  const hour = new Date().getHours();
  return hour < 12 ? words.morning : hour < 18 ? words.afternoon : words.evening;
};

for (const [lang, words] of Object.entries({
  en: {
    morning: 'Good morning', afternoon: 'Good afternoon', evening: 'Good evening', name: (g) => `${g}, Demo User`,
    briefSignedOut: 'Sign in to see your brief.',
    signedOut: 'Sign in to VEXA to see your brief.',
    needs: ['Report ready: Acme Bio deal scan', 'A report needs your attention', 'Meeting brief: Beta Pharma'],
    hero: '3 things need you. 1 running in the background.',
    running: ['Market map'],
    counts: '1 deal updates · 1 new signals · 1 catalysts this week',
    items: ['Acme Bio licensing · AB-101', 'Acme Bio · AB-101 · Phase 2 read-out · 2024-05-08', 'Acme Bio raises a Series C'],
    failed: "The brief couldn't load. It will try again later.",
    briefTitle: 'VEXA · Morning brief',
    quiet: ['Gamma deal', 'Term sheet · Gamma Tx', 'Delta deal', 'Due diligence'],
    dealSubStart: 'AB-101 · Stage changed · ',
    source: 'Source',
    dealsEmpty: 'No changes to your deals this week.',
  },
  zh: {
    morning: '早上好', afternoon: '下午好', evening: '晚上好', name: (g) => `${g}，Demo User`,
    briefSignedOut: '登录后查看晨报。',
    signedOut: '请先登录 VEXA 再查看晨报。',
    needs: ['报告已完成：Acme Bio deal scan', '有报告需要您处理', '会议简报：Beta Pharma'],
    hero: '有 3 项需要处理。 1 项正在后台进行。',
    running: ['Market map'],
    counts: '1 条交易动态 · 1 条新信号 · 本周 1 个催化剂',
    items: ['Acme Bio licensing · AB-101', 'Acme Bio · AB-101 · Phase 2 read-out · 2024-05-08', 'Acme Bio raises a Series C'],
    failed: '晨报暂时无法加载，稍后会重试。',
    briefTitle: 'VEXA · 晨报',
    quiet: ['Gamma deal', 'Term sheet · Gamma Tx', 'Delta deal', '尽职调查'],
    dealSubStart: 'AB-101 · Stage changed · ',
    source: '来源',
    dealsEmpty: '本周您的交易没有变化。',
  },
})) {
  test(`Today and the brief screen (${lang})`, needsService, async () => {
    await withToday(lang, async (run) => {
      const main = await run.app.mainPage();

      // Signed out: both screens ask for a sign-in and fetch no brief.
      await main.goto('vexa://app/app.html');
      await waitFor('the signed-out brief card', async () =>
        (await texts(main, '#brief-body .list-note'))[0] === words.briefSignedOut);
      assert.equal(await main.$eval('#sign-in', (e) => e.hidden), false);
      await main.goto('vexa://app/brief.html');
      await waitFor('the signed-out line', async () => (await main.$eval('#state', (e) => e.textContent)) === words.signedOut);

      await signIn(run, main);
      await main.goto('vexa://app/app.html');
      await waitFor('the brief card', async () => (await texts(main, '.brief-counts'))[0] === words.counts);
      assert.deepEqual(await texts(main, '.brief-items li'), words.items);
      await waitFor('the needs', async () => (await texts(main, '#needs-rows .row-title')).length === 3);
      // In answer order: the report ready an hour ago, the failed one (26 hours ago)
      // that still needs the user, then the meeting brief of today (not the old one).
      assert.deepEqual(await texts(main, '#needs-rows .row-title'), words.needs);
      assert.equal(await main.$eval('#needs-count', (e) => e.textContent), '3');
      assert.deepEqual(await texts(main, '#running-rows .row-title'), words.running);
      // Recent: neither running nor under Needs you; the cancelled one too.
      assert.deepEqual(await texts(main, '#recent-rows .row-title'), ['Gamma Tx market model', 'Delta Bio partner list']);
      assert.equal(await main.$eval('#hero-line', (e) => e.textContent), words.hero);
      assert.equal(await main.$eval('#greeting', (e) => e.textContent), words.name(greetingOf(words)));
      // Meeting prep cannot run on this desktop: no meetings card.
      assert.equal(await main.$eval('#meetings', (e) => e.hidden), true);
      assert.equal(await main.$eval('#signed-out-chip', (e) => e.hidden), true);

      // A brief that fails to load says so; the rest of the screen stands.
      await script(run.service, 'GET', '/api/me/brief', { status: 503 }, true);
      await main.reload();
      await waitFor('the failed brief', async () => (await texts(main, '#brief-body .list-note'))[0] === words.failed);
      await waitFor('the needs again', async () => (await texts(main, '#needs-rows .row-title')).length === 3);

      // The week's brief.
      await script(run.service, 'GET', '/api/me/brief', { json: WEEK });
      await main.goto('vexa://app/brief.html');
      await waitFor('the brief screen', async () => (await texts(main, '#quiet .row-title')).length === 2);
      assert.equal(await main.title(), words.briefTitle);
      assert.equal(await main.$eval('#state', (e) => e.textContent), '');
      assert.deepEqual(await texts(main, '#quiet .row-title, #quiet .row-sub'), words.quiet);
      assert.deepEqual(await texts(main, '#deals .row-title'), ['Acme licensing', 'CD-7']);
      const dealSubs = await texts(main, '#deals .row-sub');
      assert.ok(dealSubs[0].startsWith(words.dealSubStart) && !dealSubs[0].includes('2026-03-04'), dealSubs[0]);
      assert.equal(dealSubs[1], 'CD-7 · last week');  // no date: shown as it came
      const signalSubs = await texts(main, '#signals .row-sub');
      assert.ok(signalSubs[0].startsWith('x'.repeat(220) + '… · '), signalSubs[0]);
      assert.equal(signalSubs[1], 'y'.repeat(220));
      // Only the web address gets a link.
      assert.deepEqual(await main.$$eval('#signals a', (as) => as.map((a) => [a.textContent, a.getAttribute('href')])), [
        [words.source, 'HTTPS://news.example/acme'],
      ]);
      // A click hands the address to the system's browser; the screen stays.
      await main.click('#signals a');
      await waitFor('the source in the browser', () => run.opened().some((line) => line.includes('news.example/acme')));
      assert.equal(main.url(), 'vexa://app/brief.html');
      assert.deepEqual(await texts(main, '#catalysts .row-title, #catalysts .row-sub'), ['Acme · AB-101', 'Read-out · Phase 2 · Q3 2026']);
      assert.deepEqual(await texts(main, '.count'), ['2', '2', '1', '2']);

      await script(run.service, 'GET', '/api/me/brief', { json: { recent_signals: [] } });
      await main.reload();
      await waitFor('the empty lists', async () => (await texts(main, '#deals .list-note'))[0] === words.dealsEmpty);
      assert.deepEqual(await main.$$eval('.count', (cs) => cs.map((c) => c.hidden)), [true, true, true, true]);
    });
  });
}
