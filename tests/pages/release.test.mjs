// The release program ignores the test overrides: started with VEXA_SERVICE_BASE
// and VEXA_EXTRA_CA it still uses the hosts of its own table. The test build,
// started the same way, goes to the overriding address, which shows that the
// overrides were given.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { binary, invoke, makeFolders, waitFor, withProgram } from './program.mjs';

const release = process.env.VEXA_RELEASE_BINARY;
const needsRelease = { skip: !release && 'no release program (VEXA_RELEASE_BINARY)' };

// A local address that records every connection made to it.
async function listen() {
  const connections = [];
  const server = createServer((socket) => {
    connections.push(socket.remotePort);
    socket.destroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, connections, close: () => server.close() };
}

const cases = [
  { name: 'the release program', program: () => release, site: 'vexa.ai', address: 'https://vexa.ai/chat', connects: false },
  { name: 'the test build', program: () => binary, site: '127.0.0.1', address: null, connects: true },
];

for (const c of cases) {
  test(`${c.name}, started with both overrides set, asks ${c.connects ? 'the overriding address' : 'the table\'s hosts'}`, needsRelease, async () => {
    const local = await listen();
    const folders = makeFolders();
    const caFile = join(folders.root, 'extra-ca.pem');
    writeFileSync(caFile, '');
    const base = `https://127.0.0.1:${local.port}`;
    try {
      await withProgram({ folders, env: { VEXA_SERVICE_BASE: base, VEXA_EXTRA_CA: caFile }, program: c.program() }, async ({ page: first, app }) => {
        await first.waitForSelector('button[data-region]');
        assert.equal((await invoke(first, 'choose_region', { region: 'global' })).ok, true);
        const page = await waitFor('the setup page', async () => {
          for (const p of await app.browser.pages()) if (p.url().endsWith('/setup.html')) return p;
          return null;
        });
        const state = await invoke(page, 'app_state', {});
        assert.equal(state.value.site, c.site);

        // Signing in opens the region's site in the `web` window.
        assert.equal((await invoke(page, 'app_sign_in', {})).ok, true);
        const wanted = c.address ?? `${base}/chat`;
        await waitFor(`a window asking for ${wanted}`, async () => {
          for (const t of app.browser.targets()) if (t.url().startsWith(wanted)) return true;
          return c.connects && local.connections.length > 0;
        });
        if (c.connects) {
          await waitFor('a connection to the overriding address', () => local.connections.length > 0);
        } else {
          assert.deepEqual(local.connections, [], 'nothing reached the overriding address');
        }
      });
    } finally {
      local.close();
      folders.remove();
    }
  });
}
