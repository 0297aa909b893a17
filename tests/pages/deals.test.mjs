// The deal-folder screen in the real program against the fake service, on a
// display of the test's own: a folder is added through the folder dialog and
// read, a question is answered from its passages with a citation that opens the
// file, the Sent log lists what left, the answer is saved as a Word file in the
// folder, and files dragged onto the window are copied in, a deck among them
// reviewed; the file list follows renames, edits and deletions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, renameSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { needsService, startDisplay, waitFor, windowGeometry } from './program.mjs';
import { script, signIn, withService } from './shell_support.mjs';

const dragSource = process.env.VEXA_DRAG_SOURCE;
const needs = needsService.skip ? needsService : { skip: !dragSource && 'no VEXA_DRAG_SOURCE' };

// A one-page PDF whose text is `line` (Helvetica, so that any reader finds it).
function pdf(line) {
  const content = `BT /F1 18 Tf 72 700 Td (${line}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

// The text of a Word file's body.
function wordText(file) {
  return execFileSync('python3', ['-c', `
import re, sys, zipfile
xml = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()
print(''.join(re.findall(r'<w:t[^>]*>([^<]*)</w:t>', xml)))
`, file], { encoding: 'utf8' });
}

// The X tools on the test's display.
function screenTools(display) {
  const env = { ...process.env, DISPLAY: display };
  const xdo = (...args) => {
    try {
      return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
    } catch {
      return ''; // nothing found
    }
  };
  return {
    env,
    xdo,
    // The visible window whose whole title is `title`, or null.
    window(title) {
      for (const id of xdo('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean))
        if (xdo('getwindowname', id) === title) return id;
      return null;
    },
    geometry: (id) => windowGeometry(display, id),
    // The visible window of this size, or null (the program's windows are all titled alike).
    sized(width, height) {
      for (const id of xdo('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean)) {
        const g = this.geometry(id);
        if (g.width === width && g.height === height) return id;
      }
      return null;
    },
  };
}

// Answers the folder dialog as a user does: the folder's path typed, then Enter
// until the dialog is gone (the first may only open the folder in the dialog).
async function chooseInDialog(x, title, folder) {
  const dialog = await waitFor('the folder dialog', async () => x.window(title));
  x.xdo('windowfocus', '--sync', dialog);
  x.xdo('type', '--delay', '20', folder);
  await waitFor('the dialog to close', async () => {
    if (!x.window(title)) return true;
    x.xdo('windowfocus', '--sync', dialog);
    x.xdo('key', 'Return');
    await new Promise((r) => setTimeout(r, 500));
    return !x.window(title);
  });
}

// Drags `files` from a stand-in file manager onto the window `target`, and
// resolves with what the drag source reports ("copied" or "refused") once
// `received()` is true: the source hands the files' names over after the drop.
async function dragOnto(x, target, files, received) {
  const source = spawn(dragSource, files, { env: x.env, stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  source.stdout.on('data', (d) => (said += d));
  try {
    await waitFor('the drag source', async () => said.includes('ready'));
    await waitFor('the drag source on screen', async () => x.window('drag source'));
    const g = x.geometry(target);
    const [tx, ty] = [Math.round(g.x + g.width / 2), Math.round(g.y + g.height / 2)];
    x.xdo('mousemove', '--sync', '60', '60');
    x.xdo('mousedown', '1');
    for (let step = 1; step <= 10; step++) {
      x.xdo('mousemove', String(Math.round(60 + ((tx - 60) * step) / 10)), String(Math.round(60 + ((ty - 60) * step) / 10)));
      await new Promise((r) => setTimeout(r, 100));
    }
    await new Promise((r) => setTimeout(r, 500));
    x.xdo('mouseup', '1');
    await waitFor('the drag to end', async () => /copied|refused/.test(said));
    if (said.includes('copied')) await waitFor('the drop to be taken', received);
    return said.match(/copied|refused/)[0];
  } finally {
    source.kill();
  }
}

// Adds `folder` from the empty view's button through the folder dialog titled `dialog`.
async function addFolder(main, x, dialog, folder) {
  const add = await main.waitForFunction(() => [...document.querySelectorAll('[data-action="add"]')].find((b) => b.offsetParent));
  await add.click();
  await chooseInDialog(x, dialog, folder);
  await main.waitForSelector('.folder:not([hidden])');
}

for (const [lang, texts] of [
  ['en', { title: 'Deal folders', dialog: 'Choose a deal folder for VEXA to read', read: '1 of 1 files read', sources: 'From your files (1)', sent: 'terms.txt · part 1', added: 'Added to Deal Acme: ' }],
  ['zh', { title: '交易文件夹', dialog: '选择要让 VEXA 读取的交易文件夹', read: '已读取 1 / 1 个文件', sources: '来自您的文件（1）', sent: 'terms.txt · 第 1 部分', added: '已添加到「Deal Acme」：' }],
]) {
  test(`adding, asking and dropping onto a deal folder (${lang})`, needs, async () => {
    const screen = await startDisplay();
    const x = screenTools(screen.display);
    let deal;
    let outside;
    const prepare = async ({ folders, service }) => {
      deal = join(folders.root, 'home', 'Deal Acme');
      mkdirSync(deal, { recursive: true });
      writeFileSync(join(deal, 'terms.txt'), 'The upfront payment is $40m, with royalties of 8% on net sales.\n');
      outside = join(folders.root, 'Downloads');
      mkdirSync(outside);
      writeFileSync(join(outside, 'Beta deck.pdf'), pdf('Beta phase 2 data: ORR 45 percent in lung cancer'));
      writeFileSync(join(outside, 'call notes.txt'), 'Call with Beta: term sheet next week.\n');
      await script(service, 'GET', '/api/chat/ask/*', {
        status: 200,
        body: JSON.stringify({ status: 'completed', answer: 'The upfront is **$40m** [L1].', conversation_url: '/chat?session_id=c1' }),
      });
    };
    try {
      await withService({ lang, prepare, recordOpened: true, env: { DISPLAY: screen.display } }, async (run) => {
        const main = run.page;
        await signIn(run, main);
        await main.goto('vexa://app/deals.html');
        assert.equal(await main.title(), texts.title);

        // Added through the folder dialog, then read.
        await addFolder(main, x, texts.dialog, deal);
        await waitFor('the folder to be read', async () =>
          (await main.$eval('.folder-status', (e) => e.textContent)) === texts.read);
        await waitFor('the file list', async () => (await main.$$('.file-row')).length === 1);

        // Asked; the citation opens the cited file.
        await main.type('.question', 'What is the upfront payment?');
        await main.click('.ask-button');
        await main.waitForSelector('.answer-box .answer, .answer-box .warning', { timeout: 30000 });
        assert.equal(await main.$('.answer-box .warning'), null, await main.$eval('.answer-box', (e) => e.textContent));
        assert.equal(await main.$eval('.sources summary', (e) => e.textContent), texts.sources);
        assert.match(await main.$eval('.answer', (e) => e.textContent), /\$40m/);
        await main.click('.answer button.cite');
        await waitFor('the cited file to open', async () => run.opened().some((l) => l.endsWith('/Deal%20Acme/terms.txt') || l.endsWith('/Deal Acme/terms.txt')));

        // Saved as Word into the folder's answers sub-folder, and read back.
        await main.click('.saves button');
        await main.waitForSelector('.saved-files button');
        const answers = readdirSync(deal).find((n) => n.startsWith('VEXA'));
        const saved = readdirSync(join(deal, answers));
        assert.equal(saved.length, 1);
        assert.match(saved[0], /\.docx$/);
        const body = wordText(join(deal, answers, saved[0]));
        assert.match(body, /What is the upfront payment\?/);
        assert.match(body, /The upfront is \$40m/);

        // The Sent log lists the passage that left.
        await main.click('.tab[data-tab="sent"]');
        await main.waitForSelector('.sent-entry');
        assert.equal(await main.$eval('.sent-entry .sent-file', (e) => e.textContent), texts.sent);

        // Two files dragged onto the window are copied into the folder, and the deck among them is reviewed.
        const [width, height] = await main.evaluate(() => [outerWidth, outerHeight]);
        const mainWindow = await waitFor('the main window', async () => x.sized(width, height));
        x.xdo('windowraise', mainWindow); // over the sign-in window
        const files = ['Beta deck.pdf', 'call notes.txt'];
        const notice = async () => (await main.$eval('.notice', (e) => e.textContent)).startsWith(texts.added);
        assert.equal(await dragOnto(x, mainWindow, files.map((n) => join(outside, n)), notice), 'copied');
        assert.equal(await main.$eval('.notice', (e) => e.textContent), `${texts.added}${files.join(', ')}`);
        for (const name of files) assert.ok(existsSync(join(deal, name)), name);
        await waitFor('the deck review', async () =>
          readdirSync(join(deal, answers)).some((n) => n.startsWith('Beta deck') && n.endsWith('.docx')), 90000);

        // A drop while no file is given copies nothing.
        assert.deepEqual(await main.evaluate(() => window.vexa.invoke('deals_take_dropped', { id: 1 })), { copied: [], skipped: 0 });
      });
    } finally {
      screen.stop();
    }
  });
}

// The index's files of every folder as "path|passages" lines, read beside the program.
function indexed(folders) {
  return execFileSync('python3', ['-c', `
import glob, sqlite3, sys
db = sqlite3.connect('file:' + glob.glob(sys.argv[1] + '/**/deal-folders.sqlite3', recursive=True)[0] + '?mode=ro', uri=True)
for path, passages in db.execute('SELECT rel_path, passages FROM files'): print(f'{path}|{passages}')
`, join(folders.root, 'data')], { encoding: 'utf8' }).split('\n');
}

// The file list follows the folder between polls, though a rename or an edit
// changes none of the folder's counts, and what the user is doing on the screen
// stays as it was.
test('the file list follows renamed, edited and deleted files', needs, async () => {
  const screen = await startDisplay();
  const x = screenTools(screen.display);
  let deal;
  const paragraph = (word) => `${word} `.repeat(Math.ceil(699 / (word.length + 1))).slice(0, 699);
  const prepare = async ({ folders }) => {
    deal = join(folders.root, 'home', 'Deal Beta');
    mkdirSync(deal, { recursive: true });
    // Enough files for the list to scroll.
    for (let i = 1; i <= 40; i++) writeFileSync(join(deal, `note ${String(i).padStart(2, '0')}.txt`), `Call note ${i}.\n`);
    writeFileSync(join(deal, 'renamed.txt'), 'Term sheet draft.\n');
    writeFileSync(join(deal, 'edited.txt'), 'Royalties to be agreed.\n');
    writeFileSync(join(deal, 'zz deleted.txt'), 'An old version.\n');
  };
  const rows = (main) => main.$$eval('.file-row', (els) => els.map((e) => `${e.querySelector('.path').textContent}|${e.querySelector('.file-status').textContent}`));
  const held = (main) => main.evaluate(() => ({
    scroll: document.querySelector('.file-pane').scrollTop,
    question: document.querySelector('.question').value,
    search: document.querySelector('.company-search').value,
  }));
  try {
    await withService({ prepare, env: { DISPLAY: screen.display } }, async (run) => {
      const main = run.page;
      await main.goto('vexa://app/deals.html');
      await addFolder(main, x, 'Choose a deal folder for VEXA to read', deal);
      await waitFor('the folder to be read', async () =>
        (await main.$eval('.folder-status', (e) => e.textContent)) === '43 of 43 files read');
      await waitFor('the file list', async () => (await rows(main)).length === 43);
      assert.ok((await rows(main)).includes('renamed.txt|Read · 1 passages'));

      // Half-way down the list, a question being written and a company being looked for.
      const before = await main.evaluate(() => {
        const pane = document.querySelector('.file-pane');
        pane.scrollTop = (pane.scrollHeight - pane.clientHeight) / 2;
        return pane.scrollTop;
      });
      assert.ok(before > 0, 'the file list scrolls');
      await main.type('.question', 'What are the royalties?');
      await main.$eval('.company-search', (e) => { e.value = 'Acme'; });
      // Drawn in the page's font, not the engine's serif one.
      assert.equal(await main.$eval('.company-search', (e) => getComputedStyle(e).fontFamily), await main.evaluate(() => getComputedStyle(document.body).fontFamily));

      // The folder changes and is read again while the page's script is held in
      // the debugger, as between two polls: the next poll finds the folder's
      // counts as they were.
      const devtools = await main.createCDPSession();
      await devtools.send('Debugger.enable');
      // The pause holds the page's next script, its poll at the latest: wait for
      // it, or the changes below can be read before anything was held.
      const paused = new Promise((resolve) => devtools.once('Debugger.paused', resolve));
      await devtools.send('Debugger.pause');
      await paused;
      renameSync(join(deal, 'renamed.txt'), join(deal, 'renamed2.txt'));
      writeFileSync(join(deal, 'edited.txt'), ['royalties', 'milestones', 'territory'].map(paragraph).join('\n'));
      await waitFor('the changes read', async () => {
        const files = indexed(run.folders);
        return files.includes('renamed2.txt|1') && !files.includes('renamed.txt|1') && files.includes('edited.txt|3');
      });
      await devtools.send('Debugger.resume');
      await devtools.send('Debugger.disable');
      await waitFor('the new name and the new count', async () => {
        const now = await rows(main);
        return now.includes('renamed2.txt|Read · 1 passages') && !now.some((r) => r.startsWith('renamed.txt|')) &&
          now.includes('edited.txt|Read · 3 passages');
      });
      assert.deepEqual(await held(main), { scroll: before, question: 'What are the royalties?', search: 'Acme' });

      unlinkSync(join(deal, 'zz deleted.txt'));
      await waitFor('the deleted file gone', async () => !(await rows(main)).some((r) => r.startsWith('zz deleted.txt|')));
      assert.equal((await rows(main)).length, 42);
      assert.deepEqual(await held(main), { scroll: before, question: 'What are the royalties?', search: 'Acme' });
    });
  } finally {
    screen.stop();
  }
});
