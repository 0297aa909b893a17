// What the tests of the main window's screens share: a program signed in on the
// fake service, and scripted answers of that service.
import { request } from 'node:https';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { invoke, makeFolders, startService, waitFor, withProgram } from './program.mjs';

// Files and sites the program opens are recorded by a stand-in for the
// system's browser instead of being opened (the program must be started with
// folders.env afterwards); gives a function that reads the recorded lines.
export function recordOpened(folders) {
  const opened = join(folders.root, 'opened.txt');
  const recorder = join(folders.root, 'browser.sh');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  const noApplications = join(folders.root, 'share');
  mkdirSync(noApplications);
  Object.assign(folders.env, { BROWSER: recorder, XDG_DATA_DIRS: noApplications });
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);
}

// Sends one control request to the fake service; resolves with the parsed answer.
export function control(service, method, path, body) {
  return new Promise((resolve, reject) => {
    const url = new URL(path, service.base);
    const req = request(
      url,
      { method, ca: readFileSync(service.env.VEXA_EXTRA_CA), headers: { 'content-type': 'application/json' } },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => {
          if (res.statusCode >= 300) reject(new Error(`${path}: ${res.statusCode} ${text}`));
          else resolve(text ? JSON.parse(text) : null);
        });
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(JSON.stringify(body));
    req.end();
  });
}

// A standing (or, with once, a one-time) answer of the fake service.
export function script(service, method, route, answer, once = false) {
  return control(service, 'POST', '/__fake/answer', { method, route, once, answer });
}

// The requests the fake service saw, oldest first, without its own.
export async function requests(service) {
  return (await control(service, 'GET', '/__fake/requests')).filter((r) => !r.path.startsWith('/__fake/'));
}

// The fake service started and folders made for a program on it, with the
// given settings (the Global region by default); gives the program's
// environment: `lang` "zh" for Chinese, and `env` on top.
export async function prepareService({ settings = { region: 'global', setup_done: true }, lang = 'en', env: extra = {} }) {
  const folders = makeFolders();
  const service = await startService(folders);
  mkdirSync(dirname(folders.settingsFile), { recursive: true });
  writeFileSync(folders.settingsFile, JSON.stringify(settings));
  Object.assign(folders.env, service.env);
  const env = lang === 'zh' ? { LANGUAGE: 'zh_CN', LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8' } : { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };
  return { folders, service, env: { ...env, ...extra } };
}

// Runs `body` with the program on the fake service (options as prepareService,
// and `args` for the program); the body gets { page, app, folders, service }, and
// with `recordOpened` true also `opened`, the reader of what the program opened
// (see recordOpened). `prepare({ folders, service })`, when given, runs before the
// program starts (files of the test's, other settings). The program and the
// service are always stopped, and the folders removed.
export async function withService({ args = [], recordOpened: record = false, prepare, ...options } = {}, body) {
  const { folders, service, env } = await prepareService(options);
  try {
    const opened = record ? recordOpened(folders) : undefined;
    if (prepare) await prepare({ folders, service });
    return await withProgram({ folders, args, env }, (run) => body({ ...run, service, opened }));
  } finally {
    service.stop();
    folders.remove();
  }
}

// Signs in on the fake site in the program's web window, as a user does.
export async function signIn(run, page) {
  const asked = await invoke(page, 'app_sign_in', {});
  if (!asked.ok) throw new Error(`app_sign_in: ${asked.error}`);
  const web = await waitFor('the web window', async () => {
    for (const p of await run.app.browser.pages()) if (p.url().startsWith(`${run.service.base}/chat`)) return p;
    return null;
  });
  await web.waitForSelector('#sign-in');
  await Promise.all([web.waitForNavigation(), web.click('#sign-in')]);
  await waitFor('the sign-in', async () => (await invoke(page, 'app_account', {})).ok);
  return web;
}

// Collects a page's script errors and policy refusals.
export function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    const t = m.text();
    if (/Content Security Policy|Refused to/i.test(t)) errors.push(`policy: ${t}`);
  });
  return errors;
}
