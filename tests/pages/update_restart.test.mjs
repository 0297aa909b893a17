// Installing an update as a user does, in the real program run from a copy of
// its folder: the fake service offers a newer release, signed with a key made
// here, whose program only records how it was started; "Install and Restart"
// is chosen on the prompt with the keys, and the release must take the
// folder's place and its program start once in the old one's, with the same
// arguments and the single-instance lock free for it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { dirname, join } from 'node:path';
import { binary, waitFor, withProgram } from './program.mjs';
import { script } from './shell_support.mjs';
import { desktop, dialog, needsDesktop, prepare, signedRelease } from './desktop_support.mjs';

// The program's folder as it is installed: the program file and the libraries beside it.
function copyProgram(to) {
  mkdirSync(to, { recursive: true });
  const from = dirname(binary);
  for (const name of readdirSync(from)) {
    if (name === 'vexa-desktop' || name.endsWith('.so')) copyFileSync(join(from, name), join(to, name));
  }
  return join(to, 'vexa-desktop');
}

// The release's program: it writes a line with its arguments and whether it
// could become the running instance as the program's start tries it first
// (nothing answers on the instance socket, and the lock file can be created
// exclusively, as QLockFile does), and ends.
function recordingProgram(record) {
  return `#!/usr/bin/python3
import json, os, socket, sys

folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "com.vexadeals.app")

def lock_free():
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(os.path.join(folder, "instance.sock"))
            return False
        except OSError:
            pass
    lock = os.path.join(folder, "instance.lock")
    try:
        os.close(os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    except FileExistsError:
        return False
    os.unlink(lock)
    return True

with open(${JSON.stringify(record)}, "a") as f:
    f.write(json.dumps({"args": sys.argv[1:], "lock_free": lock_free()}) + "\\n")
`;
}

// Processes whose environment holds `mark`: the program and whatever it started.
function processesMarked(mark) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`).includes(mark)) found.push(pid);
    } catch {
      // gone, or not ours
    }
  }
  return found;
}

test('"Install and Restart" puts the release in the program folder\'s place and starts it once, with the arguments, the lock free', needsDesktop, async () => {
  const setup = await prepare();
  const screen = await desktop(setup.folders.root);
  const { folders, service } = setup;
  try {
    const installed = join(folders.root, 'installed');
    const folder = join(installed, 'vexa');
    const program = copyProgram(folder);
    const record = join(folders.root, 'started.jsonl');
    const standIn = recordingProgram(record);
    const release = signedRelease(folders.root, '0.6.0', {
      files: { 'vexa-desktop': standIn },
      base: `${service.base}/releases`,
    });
    await script(service, 'GET', `/releases/${release.name}`, {
      body_base64: readFileSync(release.archive).toString('base64'),
      content_type: 'application/gzip',
    });
    await script(service, 'GET', '/desktop/latest.json', { json: release.manifest });

    const run = randomUUID();
    const args = ['--background', 'two words'];
    const env = {
      ...setup.env,
      DISPLAY: screen.env.DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: screen.env.DBUS_SESSION_BUS_ADDRESS,
      VEXA_TEST_FIRST_WAIT: '1',
      VEXA_TEST_UPDATE_KEY: release.publicKey,
      VEXA_RESTART_RUN: run, // marks every process of this run
    };
    const marked = () => processesMarked(`VEXA_RESTART_RUN=${run}`);
    await withProgram({ folders, env, args, program }, async ({ app }) => {
      assert.ok(marked().includes(String(app.child.pid)), 'the program is found by its mark');
      // The automatic check's prompt, answered "Install and Restart" (its default button) with Return.
      const prompt = await dialog(screen.env, app.child.pid, 'Update available');
      screen.xdo('windowactivate', '--sync', prompt);
      screen.xdo('key', 'Return');

      await waitFor('the program to end', () => app.child.exitCode !== null || app.child.signalCode !== null, 60000);
      assert.equal(app.child.exitCode, 0, app.output());
      await waitFor('no process of the old program left', () => marked().length === 0, 10000);
    });

    assert.match(folders.log(), /installing VEXA 0\.6\.0/);
    // The release took the folder's place whole, and the old version is gone from beside it.
    assert.deepEqual(readdirSync(folder), ['vexa-desktop']);
    assert.equal(readFileSync(program, 'utf8'), standIn);
    assert.deepEqual(readdirSync(installed), ['vexa']);
    assert.ok(existsSync(record), 'the new program was started');
    const starts = readFileSync(record, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(starts, [{ args, lock_free: true }]);
  } finally {
    screen.stop();
    setup.stop();
  }
});
