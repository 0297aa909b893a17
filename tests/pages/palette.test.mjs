// The search palette's local groups in the real program, with two deal folders
// added through the folder dialog and read: what one query draws (files,
// passages at most two a folder and cut at 160 characters, the service's groups
// in their order, the Ask rows) and what Enter on a file, a passage and the
// "Ask {folder}" row opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, startDisplay, typeFast, waitFor } from './program.mjs';
import { script, signIn, withService } from './shell_support.mjs';
import { chooseFolder, needsDesktop } from './desktop_support.mjs';

const long = `The milestone schedule ${'runs through the phase 2 read-out and the filing, '.repeat(5)}and ends with approval.`;

// What the palette shows: "# group", or "row|title|sub" ("*row" when active).
const lines = (page) =>
  page.$$eval('.palette-list > *', (els) =>
    els.map((el) => {
      if (el.classList.contains('palette-group')) return `# ${el.textContent}`;
      if (!el.classList.contains('palette-row')) return `note|${el.textContent}`;
      const sub = el.querySelector('.palette-sub');
      return `${el.classList.contains('is-active') ? '*' : ''}row|${el.querySelector('.palette-title').textContent}|${sub ? sub.textContent : ''}`;
    }),
  );

test('the palette\u2019s local groups for two deal folders, and Enter on their rows', needsDesktop, async () => {
  const screen = await startDisplay();
  const xEnv = { ...process.env, DISPLAY: screen.display };
  let acme;
  let beta;
  const prepare = async ({ folders, service }) => {
    acme = join(folders.root, 'home', 'Deal Acme');
    beta = join(folders.root, 'home', 'Deal Beta');
    mkdirSync(acme, { recursive: true });
    mkdirSync(beta, { recursive: true });
    writeFileSync(join(acme, 'a1.txt'), 'The first milestone is due in March.\n');
    writeFileSync(join(acme, 'a2.txt'), 'A second milestone pays $5m.\n');
    writeFileSync(join(acme, 'a3.txt'), 'The third milestone follows approval.\n');
    writeFileSync(join(beta, 'milestone plan.txt'), `${long}\n`);
    // The service's answer lists a category of its own before the known ones.
    await script(service, 'GET', '/api/search/global', {
      json: {
        results: {
          news: [{ link: '/news/1', display: { title: 'Milestone news' } }],
          assets: [{ link: '/assets/Acme/AB-101', display: { 资产名称: 'AB-101', 临床阶段: 'Phase 2' } }],
          companies: [{ link: '/companies/Acme', company_en: 'Acme Bio', display: { 客户名称: '艾可' } }],
        },
      },
    });
  };
  try {
    await withService({ prepare, recordOpened: true, env: { DISPLAY: screen.display } }, async (run) => {
      const main = run.page;
      await signIn(run, main);
      await main.goto('vexa://app/deals.html');
      // Each folder added from the sidebar through the folder dialog.
      for (const folder of [acme, beta]) {
        await (await main.waitForSelector('.nav-add')).click();
        await chooseFolder(xEnv, run.app.child.pid, 'Choose a deal folder for VEXA to read', folder);
        await waitFor('the folder read', async () => {
          const overview = await invoke(main, 'deals_overview', {});
          return overview.value.some((f) => f.path === folder && f.reading === null && f.counts.read === f.counts.files && f.counts.files > 0);
        });
      }

      const query = async (words) => {
        await main.keyboard.down('Control');
        await main.keyboard.press('k');
        await main.keyboard.up('Control');
        await main.waitForSelector('.palette-input');
        await typeFast(main, '.palette-input', words);
        await waitFor('the service\u2019s hits', async () => (await lines(main)).includes('# VEXA database'));
        return lines(main);
      };

      // On the first folder's screen, "milestone" draws each group in its place.
      await main.goto('vexa://app/deals.html?folder=1');
      await main.waitForFunction(() => window.vexaShell && window.vexaShell.shared.currentFolder);
      const shown = await query('milestone');
      const rowsOf = (group) => {
        const rest = shown.slice(shown.indexOf(`# ${group}`) + 1);
        const end = rest.findIndex((l) => l.startsWith('# '));
        return end < 0 ? rest : rest.slice(0, end);
      };
      assert.deepEqual(
        shown.filter((l) => l.startsWith('# ')),
        ['# Files on this computer', '# Found in your files', '# VEXA database', '# Do something'],
      );
      assert.deepEqual(rowsOf('Files on this computer'), ['*row|milestone plan.txt|Deal Beta']);
      const passages = rowsOf('Found in your files');
      const fromAcme = passages.filter((l) => l.endsWith(' · Deal Acme'));
      assert.equal(fromAcme.length, 2, passages.join('\n'));
      for (const l of fromAcme) assert.match(l, /^row\|(The first milestone is due in March\.|A second milestone pays \$5m\.|The third milestone follows approval\.)\|a[123]\.txt · Deal Acme$/);
      const cut = `${long.replace(/\s+/g, ' ').slice(0, 160)}…`;
      assert.deepEqual(passages.filter((l) => l.endsWith(' · Deal Beta')), [`row|${cut}|milestone plan.txt · Deal Beta`]);
      // Known categories in their order, the service's own after them.
      assert.deepEqual(rowsOf('VEXA database'), ['row|Acme Bio|', 'row|AB-101|Phase 2', 'row|Milestone news|']);
      assert.deepEqual(rowsOf('Do something'), ['row|Ask Deal Acme: milestone|', 'row|Ask VEXA: milestone|']);

      // Enter on the file opens it.
      await main.keyboard.press('Enter');
      await waitFor('the file opened', () => run.opened().some((l) => decodeURIComponent(l) === `file://${join(beta, 'milestone plan.txt')}`));

      // Enter on a passage opens its file.
      await query('milestone');
      for (let i = 0; i < 3; i++) await main.keyboard.press('ArrowDown'); // the Deal Beta passage
      assert.equal((await lines(main)).find((l) => l.startsWith('*')), `*row|${cut}|milestone plan.txt · Deal Beta`);
      await main.keyboard.press('Enter');
      await waitFor('the passage\u2019s file opened again', () => run.opened().filter((l) => l.endsWith('milestone%20plan.txt')).length === 2);

      // Enter on "Ask Deal Acme": the folder's screen with the question in its box.
      const again = await query('milestone');
      for (let i = 0; i < again.filter((l) => l.includes('row|')).length - 2; i++) await main.keyboard.press('ArrowDown');
      assert.equal((await lines(main)).find((l) => l.startsWith('*')), '*row|Ask Deal Acme: milestone|');
      await main.keyboard.press('Enter');
      await waitFor('the question in the folder’s box', async () =>
        main.url() === 'vexa://app/deals.html?folder=1' && (await main.$eval('.question', (q) => q.value)) === 'milestone',
      );
    });
  } finally {
    screen.stop();
  }
});
