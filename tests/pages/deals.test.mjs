// The deal-folder screen in the real program against the fake service: a folder
// is read, a question is answered from its passages with a citation, the Sent
// log lists what left, and the answer is saved as a Word file in the folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { dirname, join } from 'node:path';
import { binary, makeFolders, start, waitFor } from './program.mjs';

const fakeService = process.env.VEXA_FAKE_SERVICE || join(dirname(binary), 'vexa-fake-service');
const needsService = { skip: !existsSync(fakeService) && `no fake service at ${fakeService}` };

async function startService(folders) {
  const envFile = join(folders.root, 'service.env');
  const child = spawn(fakeService, ['--env-file', envFile], { stdio: ['ignore', 'ignore', 'pipe'] });
  await waitFor('the fake service', () => child.exitCode === null && existsSync(envFile));
  const values = Object.fromEntries(
    readFileSync(envFile, 'utf8').trim().split('\n').map((line) => line.split(/=(.*)/s).slice(0, 2)),
  );
  const ca = readFileSync(values.VEXA_EXTRA_CA);
  return {
    base: values.VEXA_SERVICE_BASE,
    env: values,
    // Scripts a standing answer of the fake service.
    answer(method, route, answer) {
      return new Promise((resolve, reject) => {
        const request = https.request(new URL('/__fake/answer', values.VEXA_SERVICE_BASE), { method: 'POST', ca }, (r) => {
          r.resume();
          r.on('end', () => (r.statusCode === 200 ? resolve() : reject(new Error(`scripting answered ${r.statusCode}`))));
        });
        request.on('error', reject);
        request.end(JSON.stringify({ method, route, answer }));
      });
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}

// A deal folder with one document, already known to the index the program opens.
function prepare(folders, service, language) {
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify({ region: 'global', setup_done: true }));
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
  Object.assign(folders.env, service.env, { LANGUAGE: language, LANG: `${language}.UTF-8` });
  return deal;
}

// Signs in on the fake service's site in the web window, as a user does.
async function signIn(app, main, service) {
  await main.evaluate(() => window.vexa.invoke('app_sign_in', {}));
  const web = await waitFor('the site', async () => {
    for (const p of await app.browser.pages()) if (p.url().startsWith(`${service.base}/chat`)) return p;
    return null;
  });
  await web.waitForSelector('#sign-in');
  await Promise.all([web.waitForNavigation(), web.click('#sign-in')]);
  await waitFor('the sign-in', () =>
    main.evaluate(() => window.vexa.invoke('app_account', {}).then(() => true, () => false)));
}

for (const [language, texts] of [
  ['en_US', { title: 'Deal folders', read: '1 of 1 files read', sources: 'From your files (1)', sent: 'terms.txt · part 1' }],
  ['zh_CN', { title: '交易文件夹', read: '已读取 1 / 1 个文件', sources: '来自您的文件（1）', sent: 'terms.txt · 第 1 部分' }],
]) {
  test(`asking a deal folder, its Sent log and a saved answer (${language})`, needsService, async () => {
    const folders = makeFolders();
    const service = await startService(folders);
    const deal = prepare(folders, service, language);
    await service.answer('GET', '/api/chat/ask/*', {
      status: 200,
      body: JSON.stringify({ status: 'completed', answer: 'The upfront is **$40m** [L1].', conversation_url: '/chat?session_id=c1' }),
    });
    const app = await start(folders);
    try {
      const main = await app.mainPage();
      await signIn(app, main, service);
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
    } finally {
      await app.stop();
      service.stop();
      folders.remove();
    }
  });
}
