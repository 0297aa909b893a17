// The look-up panel against the fake service: opened from the main window, its
// searches as the user types (one for quick typing, late answers dropped), its
// rows and keys, and what it hands on to the main window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { drawnWidths, invoke, privateDisplay, typeFast, waitFor } from './program.mjs';
import { lookupPage, mainPage, needsDisplay, panelLines } from './lookup_support.mjs';
import { requests, script, signIn, watchErrors, withService } from './shell_support.mjs';

const hit = (name, link) => ({ link, display: { 客户名称: name } });

const shown = (panel) => panel.evaluate(() => document.visibilityState === 'visible');
const searches = async (run) => (await requests(run.service)).filter((r) => r.path === '/api/search/global').map((r) => new URL(r.target, 'https://x').searchParams.get('q'));

async function openPanel(run, main) {
  const opened = await invoke(main, 'app_open_lookup', {});
  assert.ok(opened.ok, opened.error);
  const panel = await lookupPage(run);
  await waitFor('the panel shown', () => shown(panel));
  return panel;
}

// Types `words` into the box, after what it holds with `after`.
async function typeInto(panel, words, { after = false } = {}) {
  await panel.click('.lookup-input', { clickCount: 3 });
  await typeFast(panel, '.lookup-input', words, { after });
}

test('look-up panel: start text, signed out, hits by category, keys, late answers dropped', needsDisplay, async () => {
  const x = await privateDisplay();
  try {
    await withService({ settings: { region: 'global', setup_done: false }, env: { DISPLAY: x.display } }, async (run) => {
      const main = run.page;
      await main.waitForSelector('.shell-nav');
      // From the program's own window the panel opens empty, with the start text.
      const panel = await openPanel(run, main);
      const errors = watchErrors(panel);
      await waitFor('the start text', async () => (await panelLines(panel))[0] === 'msg|Select a name in any app and press Alt+Shift+B, or type here.');
      assert.equal(await panel.$eval('.lookup-input', (e) => e.value), '');
      assert.equal(await panel.$eval('.shortcut-hint', (e) => e.textContent), 'Alt+Shift+B opens this from any app');
      assert.equal(await panel.$eval('.lookup-input', (e) => e.placeholder), 'Company, drug, target or trial');

      // Enter with nothing typed asks nothing; the panel stays.
      await panel.keyboard.press('Enter');
      await new Promise((r) => setTimeout(r, 300));
      assert.ok(await shown(panel));

      // Signed out: the message and the button that opens the site.
      await typeInto(panel, 'acme');
      await waitFor('the sign-in message', async () => (await panelLines(panel)).includes('msg|Sign in to VEXA to look things up.'));
      assert.deepEqual(await panelLines(panel), ['msg|Sign in to VEXA to look things up.', 'button|Open VEXA']);

      await signIn(run, main);
      await script(run.service, 'GET', '/api/search/global', {
        json: {
          results: {
            news: [{ link: '/news/1', display: { a: 'Late news' } }],
            companies: [hit('Acme Bio', '/companies/Acme%20Bio'), { display: { 客户名称: 'no link' } }, hit('Acme Labs', '/companies/Acme%20Labs')],
            ip: [{ link: '/ip/1', display: { 专利号: 'US 1', 状态: '有效' } }],
            deals: [{ display: { 交易名称: 'no link either' } }],
          },
        },
      });
      const main2 = await mainPage(run);
      const panel2 = await openPanel(run, main2);
      assert.equal(panel2, panel);
      // Typing quickly sends one search, for the whole text.
      const before = (await searches(run)).length;
      await typeInto(panel, 'acme');
      const expected = [
        '# Companies',
        '*row|Acme Bio|',
        'row|Acme Labs|',
        '# Patents',
        'row|US 1|Active',
        '# news',
        'row|Late news|',
        'row|Ask VEXA Chat about “acme”|',
      ];
      await waitFor('the hits', async () => JSON.stringify(await panelLines(panel)) === JSON.stringify(expected));
      assert.deepEqual((await searches(run)).slice(before), ['acme']);

      // Up from the first row wraps to the last, down from the last to the first.
      await panel.keyboard.press('ArrowUp');
      assert.equal((await panelLines(panel)).find((l) => l.startsWith('*')), '*row|Ask VEXA Chat about “acme”|');
      await panel.keyboard.press('ArrowDown');
      assert.equal((await panelLines(panel)).find((l) => l.startsWith('*')), '*row|Acme Bio|');

      // A slow answer to an older text is never drawn.
      await script(run.service, 'GET', '/api/search/global', { delay_ms: 1500, json: { results: { companies: [hit('Slow', '/companies/Slow')] } } }, true);
      await script(run.service, 'GET', '/api/search/global', { json: { results: {} } }, true);
      await typeInto(panel, 'slow');
      await waitFor('the slow search sent', async () => (await searches(run)).at(-1) === 'slow');
      await typeInto(panel, 'er', { after: true });
      await waitFor('the newer answer', async () => (await panelLines(panel)).includes('msg|Nothing in VEXA matches “slower”.'));
      await new Promise((r) => setTimeout(r, 1800));
      assert.deepEqual(await panelLines(panel), ['msg|Nothing in VEXA matches “slower”.', '*row|Ask VEXA Chat about “slower”|']);
      // Its quotes come from the Latin font, narrower than a letter; a CJK font
      // draws them full-width, about twice a letter.
      const { widths } = await drawnWidths(panel, '.lookup-message', ['“', 'n']);
      assert.ok(widths['“'] < widths.n, JSON.stringify(widths));

      // Enter on a hit opens its record in the main window and hides the panel.
      await typeInto(panel, 'acme');
      await waitFor('the hits again', async () => (await panelLines(panel)).includes('*row|Acme Bio|'));
      await panel.keyboard.press('Enter');
      await waitFor('the record screen', async () => (await mainPage(run)).url().includes('entity.html?link=%2Fcompanies%2FAcme%2520Bio'));
      await waitFor('the panel hidden', async () => !(await shown(panel)));

      // Ctrl+Enter asks the text as typed in the chat screen, and hides the panel.
      await openPanel(run, await mainPage(run));
      await typeInto(panel, 'PD-1');
      await panel.keyboard.down('Control');
      await panel.keyboard.press('Enter');
      await panel.keyboard.up('Control');
      await waitFor('the chat screen', async () => (await mainPage(run)).url().endsWith('chat.html?ask=PD-1'));
      await waitFor('the panel hidden', async () => !(await shown(panel)));

      // Esc hides it.
      await openPanel(run, await mainPage(run));
      await panel.keyboard.press('Escape');
      await waitFor('the panel hidden', async () => !(await shown(panel)));
      assert.deepEqual(errors, []);
    });
  } finally {
    x.stop();
  }
});
