// The deal-folder screen in the real program against the fake service: a folder
// is read, a question is answered from its passages with a citation, the Sent
// log lists what left, and the answer is saved as a Word file in the folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { needsService, waitFor } from './program.mjs';
import { script, signIn, withService } from './shell_support.mjs';

// A deal folder with one document, already known to the index the program opens.
function prepare(folders) {
  const deal = join(folders.root, 'home', 'Deal Acme');
  mkdirSync(deal, { recursive: true });
  writeFileSync(join(deal, 'terms.txt'), 'The upfront payment is $40m, with royalties of 8% on net sales.\n');
  const index = join(folders.env.XDG_DATA_HOME, 'com.vexadeals.app', 'deal-folders.sqlite3');
  mkdirSync(dirname(index), { recursive: true });
  execFileSync('python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE folders (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL, added_at INTEGER NOT NULL)")
db.execute("INSERT INTO folders (id, path, name, added_at) VALUES (1, ?, 'Deal Acme', 0)", (sys.argv[2],))
db.commit()
`, index, deal]);
  return deal;
}

for (const [lang, texts] of [
  ['en', { title: 'Deal folders', read: '1 of 1 files read', sources: 'From your files (1)', sent: 'terms.txt · part 1' }],
  ['zh', { title: '交易文件夹', read: '已读取 1 / 1 个文件', sources: '来自您的文件（1）', sent: 'terms.txt · 第 1 部分' }],
]) {
  test(`asking a deal folder, its Sent log and a saved answer (${lang})`, needsService, async () => {
    let deal;
    const prepared = async ({ folders, service }) => {
      deal = prepare(folders);
      await script(service, 'GET', '/api/chat/ask/*', {
        status: 200,
        body: JSON.stringify({ status: 'completed', answer: 'The upfront is **$40m** [L1].', conversation_url: '/chat?session_id=c1' }),
      });
    };
    await withService({ lang, prepare: prepared }, async (run) => {
      const main = run.page;
      await signIn(run, main);
      await main.goto('vexa://app/deals.html');
      await main.waitForSelector('.folder:not([hidden])');
      assert.equal(await main.title(), texts.title);
      await waitFor('the folder to be read', async () =>
        (await main.$eval('.folder-status', (e) => e.textContent)) === texts.read);
      await waitFor('the file list', async () => (await main.$$('.file-row')).length === 1);

      await main.type('.question', 'What is the upfront payment?');
      await main.click('.ask-button');
      await main.waitForSelector('.answer-box .answer, .answer-box .warning', { timeout: 30000 });
      assert.equal(await main.$('.answer-box .warning'), null, await main.$eval('.answer-box', (e) => e.textContent));
      await main.waitForSelector('.answer button.cite');
      assert.equal(await main.$eval('.sources summary', (e) => e.textContent), texts.sources);
      assert.match(await main.$eval('.answer', (e) => e.textContent), /\$40m/);

      // Saved as Word into the folder's answers sub-folder.
      await main.click('.saves button');
      await main.waitForSelector('.saved-files button');
      const answers = readdirSync(deal).find((n) => n.startsWith('VEXA'));
      const saved = readdirSync(join(deal, answers));
      assert.equal(saved.length, 1);
      assert.match(saved[0], /\.docx$/);
      assert.equal(readFileSync(join(deal, answers, saved[0])).subarray(0, 2).toString(), 'PK');

      // The Sent log lists the passage that left.
      await main.click('.tab[data-tab="sent"]');
      await main.waitForSelector('.sent-entry');
      assert.equal(await main.$eval('.sent-entry .sent-file', (e) => e.textContent), texts.sent);

      // A drop while no file is given copies nothing.
      assert.deepEqual(await main.evaluate(() => window.vexa.invoke('deals_take_dropped', { id: 1 })), { copied: [], skipped: 0 });
    });
  });
}
