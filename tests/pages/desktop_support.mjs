// What the tests of the program's desktop side share: a session bus of the
// test's own with a notification service that records what the program raises
// and clicks it as a user does; a display with a window manager and a panel
// with a tray; and a program signed in on the fake service, started again.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import {
  binary,
  needsService,
  privateDisplay,
  sourceRoot,
  waitFor,
  windowGeometry,
  withProgram,
} from './program.mjs';
import { prepareService, recordOpened, signIn } from './shell_support.mjs';

export const notificationServer =
  process.env.VEXA_NOTIFICATION_SERVER || join(dirname(binary), 'vexa_notification_server');

const missing = ['openbox', 'tint2', 'xdotool', 'xwd', 'dbus-daemon', 'minisign'].filter((t) => {
  try {
    execFileSync('sh', ['-c', `command -v ${t}`], { stdio: 'ignore' });
    return false;
  } catch {
    return true;
  }
});
// The desktop tests run the program on the fake service, with the recording
// notification service, and some on a display with a tray.
export const needsDesktop = needsService.skip
  ? needsService
  : {
      skip:
        (!existsSync(notificationServer) && `no notification server at ${notificationServer}`) ||
        (missing.length > 0 && `missing: ${missing.join(' ')}`),
    };

// Starts `command` and resolves with the first line it writes on standard output.
function firstLine(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'ignore'], ...options });
  let text = '';
  child.stdout.on('data', (d) => (text += d));
  return waitFor(`${command} to start`, () => {
    if (child.exitCode !== null) throw new Error(`${command} ended`);
    return text.includes('\n') && text.split('\n')[0].trim();
  }).then((line) => ({ child, line }));
}

// A session bus of the test's own, so no other test sees its notifications.
export async function privateBus() {
  const bus = await firstLine('dbus-daemon', ['--session', '--nofork', '--print-address']);
  return { address: bus.line, stop: () => bus.child.kill() };
}

// The recording notification service on the bus at `address`: `notified()`
// gives the calls so far ({ id, app, summary, body, actions }), `click(id)`
// clicks one.
export async function recordNotifications(address) {
  const child = spawn(notificationServer, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let text = '';
  child.stdout.on('data', (d) => (text += d));
  await waitFor('the notification service', () => {
    if (child.exitCode !== null) throw new Error('the notification service ended');
    return text.startsWith('ready\n');
  });
  return {
    notified: () => text.split('\n').slice(1).filter(Boolean).map((line) => JSON.parse(line)),
    click: (id) => child.stdin.write(`click ${id}\n`),
    stop: () => child.kill(),
  };
}

// Presses `key` in an open menu with `xdo` and waits for `moved()`. A key that
// comes before the menu holds the keyboard is lost and the menu stays as it was
// (`stayed()`): after two seconds of that, the key is pressed again.
export async function menuKey(xdo, key, moved, stayed) {
  let again = Date.now() + 2000;
  xdo('key', key);
  return waitFor(`the menu after ${key}`, () => {
    const now = moved();
    if (now) return now;
    if (Date.now() > again && stayed()) {
      xdo('key', key);
      again = Date.now() + 2000;
    }
    return false;
  });
}

// A display with openbox and tint2 (its tray at the bottom), a session bus and
// the recording notification service; `stop()` ends them all.
export async function desktop(root) {
  const screen = await privateDisplay();
  const bus = await privateBus();
  const env = { ...process.env, DISPLAY: screen.display, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const rc = join(root, 'tint2rc');
  writeFileSync(
    rc,
    ['panel_items = S', 'panel_size = 100% 40', 'panel_position = bottom center horizontal', 'panel_layer = top',
      'strut_policy = follow_size', 'systray_icon_size = 32', 'systray_padding = 4 4 4', ''].join('\n'),
  );
  screen.run('tint2', ['-c', rc], { env, stdio: 'ignore' });
  const xdo = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
  await waitFor('the panel', () => xdo('search', '--class', 'tint2').length > 0 || null);
  const notifications = await recordNotifications(bus.address);
  return {
    env,
    xdo,
    notifications,
    // Visible windows of the program, by id.
    windows: () => visibleWindows(env, '--class', 'vexa-desktop'),
    geometry: (id) => windowGeometry(screen.display, id),
    stop() {
      notifications.stop();
      bus.stop();
      screen.stop();
    },
  };
}

// Ids of the visible windows that xdotool finds with `criteria` on the display of `env`.
export function visibleWindows(env, ...criteria) {
  try {
    // A window that goes while it is searched makes xdotool complain; it is not listed.
    return execFileSync('xdotool', ['search', '--onlyvisible', ...criteria], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .split('\n')
      .filter(Boolean);
  } catch {
    return []; // none
  }
}

// True when the window is drawn on the X server's screen: xwd can grab it.
export function drawn(env, id) {
  try {
    return execFileSync('xwd', ['-silent', '-id', id], { env, maxBuffer: 64 << 20 }).length > 0;
  } catch {
    return false;
  }
}

// The dialog of the program `pid` titled `title`, once it is shown.
export function dialog(env, pid, title) {
  return waitFor(`the dialog "${title}"`, () => {
    const id = visibleWindows(env, '--all', '--pid', String(pid), '--name', `^${title}$`)[0];
    return id && drawn(env, id) ? id : null;
  });
}

// Answers the folder dialog of the program `pid` titled `title` as a user does:
// the folder's path typed, then Enter until the dialog goes (the first Enter may
// only open the folder in the dialog).
export async function chooseFolder(env, pid, title, folder) {
  const box = await dialog(env, pid, title);
  const xdo = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
  const open = () => visibleWindows(env, '--name', `^${title}$`).includes(box);
  xdo('windowfocus', '--sync', box);
  xdo('type', '--delay', '20', folder);
  await waitFor('the dialog to close', async () => {
    if (!open()) return true;
    xdo('windowfocus', '--sync', box);
    xdo('key', 'Return');
    await new Promise((r) => setTimeout(r, 500));
    return !open();
  });
}

// A release newer than the running program, signed by scripts/release-sign with
// a key made here: the manifest the fake service offers.
export function signedManifest(root, version) {
  return signedRelease(root, version).manifest;
}

// The same, with the release's program folder holding `files` (name: text; a
// file named vexa-desktop can be run), downloaded from `base`. Gives the
// manifest, the packed archive's path and its name, and the public key that
// checks the signature.
export function signedRelease(root, version, { files = { 'vexa-desktop': '#!/bin/sh\n' }, base = 'https://127.0.0.1/releases' } = {}) {
  const sign = join(sourceRoot, 'scripts', 'release-sign');
  const keys = join(root, 'keys');
  const program = join(root, 'release');
  const out = join(root, 'out');
  mkdirSync(program, { recursive: true });
  for (const [name, text] of Object.entries(files)) {
    writeFileSync(join(program, name), text, { mode: name === 'vexa-desktop' ? 0o755 : 0o644 });
  }
  execFileSync('bash', [sign, 'keygen', keys], { stdio: 'ignore' });
  const archive = execFileSync('bash', [sign, 'pack', program, version, join(keys, 'update.key'), out, base], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  }).trim();
  return {
    manifest: JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8')),
    archive,
    name: basename(archive),
    publicKey: readFileSync(join(keys, 'update.pub'), 'utf8'),
  };
}

// The fake service and folders for a program on the Global region, in English,
// set up and with opened files recorded; `env` adds to the program's
// environment. Gives { folders, service, opened, env, stop() }.
export async function prepare(extra = {}) {
  const { folders, service, env } = await prepareService({ env: extra });
  const opened = recordOpened(folders);
  return {
    folders,
    service,
    opened,
    env,
    stop() {
      service.stop();
      folders.remove();
    },
  };
}

// Signs in on the fake site in a first start whose background tasks wait an
// hour, so that they do nothing yet; the sign-in stays in the profile for the
// next start.
export async function signInFirst(setup) {
  await withProgram({ folders: setup.folders, env: { ...setup.env, VEXA_TEST_FIRST_WAIT: '3600' } }, (run) =>
    signIn({ ...run, service: setup.service }, run.page),
  );
}

// Changes the stored settings between starts.
export function changeSettings(folders, change) {
  const settings = folders.settings();
  change(settings);
  writeFileSync(folders.settingsFile, JSON.stringify(settings));
}
