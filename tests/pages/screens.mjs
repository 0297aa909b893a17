// The screens tour (`make screens`): against the fake service, in English and
// Chinese, opens every screen of the program that exists and saves one picture
// of each into <build>/screens/. The two panels, windows of their own, are also
// read back from the screen (a display of the tour's own with a window manager)
// into "*-screen-<lang>.png". Fails when a page logs a script error or a policy
// refusal, or a panel on the screen does not show its page. Add each new screen
// to SCREENS.
//
//   node tests/pages/screens.mjs <build folder>     (inside a display and a session bus)
import { existsSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const sourceRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const buildDir = resolve(process.argv[2] || join(sourceRoot, 'build'));
process.env.VEXA_BINARY = process.env.VEXA_BINARY || join(buildDir, 'vexa-desktop');
process.env.VEXA_FAKE_SERVICE = process.env.VEXA_FAKE_SERVICE || join(buildDir, 'vexa-fake-service');
// Set before the helpers load: they read the program's place once.
const { signIn, watchErrors, withService } = await import('./shell_support.mjs');
const { invoke, privateDisplay, waitFor } = await import('./program.mjs');
const { lookupPage } = await import('./lookup_support.mjs');
const { expectShowsPage, needsScreen, savePicture, windowShowing } = await import('./screen_grab.mjs');
if (needsScreen.skip) {
  console.error(`screens: cannot read the panels back from the screen (${needsScreen.skip}); run scripts/install-deps`);
  process.exit(1);
}

const out = join(buildDir, 'screens');
mkdirSync(out, { recursive: true });

// name, page file, query, and what to do before the picture (settings written
// first, or a step on the page).
const SCREENS = [
  { name: 'region-picker', page: 'index.html', query: '?current=global' },
  { name: 'setup-wizard', page: 'setup.html', settings: { setup_done: false }, ready: '.step-list li' },
  { name: 'settings', page: 'setup.html', ready: '.settings-cards .step-card' },
  { name: 'palette', page: 'setup.html', ready: '.settings-cards .step-card', step: (p) => p.evaluate(() => window.vexaShell.openPalette('acme')) },
  { name: 'today', page: 'app.html', ready: '.brief-counts' },
  { name: 'deals', page: 'deals.html' },
  { name: 'chat', page: 'chat.html' },
  { name: 'reports', page: 'reports.html' },
  { name: 'report', page: 'report.html', query: '?task=task-1' },
  { name: 'brief', page: 'brief.html', ready: '#deals .row-title' },
  { name: 'meetings', page: 'meetings.html', ready: '.brief-list > *' },
  { name: 'record-company', page: 'entity.html', query: `?link=${encodeURIComponent('/companies/Acme%20Bio')}`, ready: '.record-facts' },
  { name: 'record-deal', page: 'entity.html', query: `?link=${encodeURIComponent('/deals/AB-101%20licence%20to%20Northwind%20Pharma')}`, ready: '.record-facts' },
  { name: 'record-drug', page: 'entity.html', query: `?link=${encodeURIComponent('/assets/Acme%20Bio/AB-101')}`, ready: '.record-facts' },
  { name: 'record-trial', page: 'entity.html', query: `?link=${encodeURIComponent('/clinical/NCT09990101')}`, ready: '.record-facts' },
  { name: 'record-patent', page: 'entity.html', query: `?link=${encodeURIComponent('/ip/US12345678B2')}`, ready: '.record-facts' },
];

const problems = [];
let saved = 0;

// Saves the window holding `page` as the screen of `display` shows it, as
// `name`-screen-`lang`.png; gives the number of pictures saved.
async function onScreen(display, page, name, lang) {
  try {
    const { screen } = await expectShowsPage(display, await windowShowing(display, page), page, `${name} (${lang})`);
    savePicture(screen, join(out, `${name}-screen-${lang}.png`));
    return 1;
  } catch (e) {
    problems.push(`${name} on screen (${lang}): ${e.message}`);
    return 0;
  }
}

// The menu-bar panel is a window of its own, opened from the tray icon; the
// test build takes SIGUSR1 as a click on it. With no tray icon it opens at the
// pointer, here at the top of the screen. Gives the number of pictures saved.
async function menuBarPanel(run, lang, x) {
  x.tool('xdotool', ['mousemove', '800', '20']);
  run.app.child.kill('SIGUSR1');
  const panel = await waitFor('the menu-bar panel', async () => {
    for (const p of await run.app.browser.pages()) if (p.url() === 'vexa://app/panel.html') return p;
    return null;
  });
  const errors = watchErrors(panel);
  await panel.waitForSelector('.ready-list .panel-item', { timeout: 15000 }).catch((e) => errors.push(`not ready: ${e.message}`));
  await new Promise((r) => setTimeout(r, 1000));
  await panel.screenshot({ path: join(out, `menu-bar-panel-${lang}.png`) });
  const grabbed = await onScreen(x.display, panel, 'menu-bar-panel', lang);
  for (const e of errors) problems.push(`menu-bar-panel (${lang}): ${e}`);
  return 1 + grabbed;
}

// The look-up panel is a window of its own too, opened here from the main
// window's page as its sidebar button does, with a name searched.
async function lookupPanel(run, lang, main, x) {
  await invoke(main, 'app_open_lookup', {});
  const panel = await lookupPage(run);
  const errors = watchErrors(panel);
  await panel.waitForSelector('.lookup-input');
  await panel.type('.lookup-input', 'acme');
  await panel.waitForSelector('.lookup-row.is-active', { timeout: 15000 }).catch((e) => errors.push(`not ready: ${e.message}`));
  await new Promise((r) => setTimeout(r, 1000));
  await panel.screenshot({ path: join(out, `lookup-panel-${lang}.png`) });
  const grabbed = await onScreen(x.display, panel, 'lookup-panel', lang);
  await invoke(panel, 'lookup_close', {});
  for (const e of errors) problems.push(`lookup-panel (${lang}): ${e}`);
  return 1 + grabbed;
}

for (const lang of ['en', 'zh']) {
  const x = await privateDisplay();
  try {
    await withService({ lang, env: { DISPLAY: x.display } }, async (run) => {
      const page = run.page;
      await page.setViewport({ width: 1360, height: 860 }).catch(() => {});
      await signIn(run, page);
      const base = JSON.parse(readFileSync(run.folders.settingsFile, 'utf8'));
      for (const screen of SCREENS) {
        if (!existsSync(join(sourceRoot, 'ui', screen.page))) continue;
        writeFileSync(run.folders.settingsFile, JSON.stringify({ ...base, ...(screen.settings || {}) }));
        const errors = watchErrors(page);
        await page.goto(`vexa://app/${screen.page}${screen.query || ''}`, { waitUntil: 'load' });
        if (screen.ready) await page.waitForSelector(screen.ready, { timeout: 15000 }).catch((e) => errors.push(`not ready: ${e.message}`));
        if (screen.step) await screen.step(page);
        await new Promise((r) => setTimeout(r, 1500));
        const file = join(out, `${screen.name}-${lang}.png`);
        await page.screenshot({ path: file });
        saved += 1;
        page.removeAllListeners('pageerror');
        page.removeAllListeners('console');
        for (const e of errors) problems.push(`${screen.name} (${lang}): ${e}`);
      }
      writeFileSync(run.folders.settingsFile, JSON.stringify(base));
      saved += await lookupPanel(run, lang, page, x);
      saved += await menuBarPanel(run, lang, x);
    });
  } finally {
    x.stop();
  }
}

console.log(`screens: ${saved} pictures in ${out}`);
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
