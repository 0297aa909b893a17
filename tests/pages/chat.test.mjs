// The chat screen in the real program against the fake service: asking, the
// answer as it streams in with its steps, Stop, the final answer with its links,
// and a slow conversation that never replaces one chosen after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { needsService, waitFor } from './program.mjs';
import { control, requests, script, signIn, watchErrors, withService } from './shell_support.mjs';

const frame = (seq, data) => `id: ${seq}\ndata: ${JSON.stringify(data)}\n\n`;

// Runs `body` with the program on the Global region, pointed at the fake
// service and signed in there; the program ends whatever happens.
async function signedIn(lang, body) {
  await withService({ lang }, async (run) => {
    await signIn(run, run.page);
    await body({
      main: run.page,
      script: (method, route, answer, once = false) => script(run.service, method, route, answer, once),
      release: (gate) => control(run.service, 'POST', '/__fake/release', { gate }),
      requests: () => requests(run.service),
    });
  });
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const lastStep = (page) =>
  page.evaluate(() => {
    const steps = [...document.querySelectorAll('.answer .step')];
    const step = steps[steps.length - 1];
    return step && !step.hidden ? step.textContent : null;
  });
const lastBody = (page) =>
  page.evaluate(() => {
    const bodies = [...document.querySelectorAll('.answer .answer-body')];
    return bodies.length ? bodies[bodies.length - 1].innerHTML : null;
  });

// A stream that says what it does, writes "Hello " once `gate`-text opens, and
// sends `rest` once `gate` opens.
async function scriptHeldAnswer(s, gate, rest) {
  await s.script('GET', '/api/chat/tasks/*/stream', {
    content_type: 'text/event-stream',
    pieces: [
      { data: frame(1, { type: 'agent_start', name: 'search_deals' }) },
      { data: frame(2, { type: 'chunk', content: 'Hello ' }), gate: `${gate}-text` },
      { data: rest, gate },
    ],
  }, true);
}

// The final answer the service keeps for task-1 in conv-1.
async function scriptStoredAnswer(s, markdown) {
  await s.script('GET', '/api/sessions/*', {
    json: {
      id: 'conv-1',
      title: 'Demo conversation',
      can_write: true,
      messages: [
        { id: 'm1', role: 'user', content: 'Who owns AB-101?' },
        { id: 'm2', role: 'assistant', content: markdown, task_lifecycle: { task_id: 'task-1', status: 'completed' } },
      ],
    },
  });
}

async function askAndWatch(s, words) {
  const { main } = s;
  const errors = watchErrors(main);
  await main.goto('vexa://app/chat.html');
  await main.waitForSelector('.chat-empty .example');
  // Mounted in the shell, with Chat marked in the sidebar.
  await main.waitForSelector('.shell-nav .is-active');
  assert.equal(await main.$eval('.shell-nav .is-active', (a) => a.getAttribute('href')), 'chat.html');
  assert.equal(await text(main, '.chat-empty h2'), words.emptyTitle);
  assert.equal(await main.title(), words.title);
  assert.equal(await main.evaluate(() => document.documentElement.lang), words.title.endsWith('Chat') ? 'en' : 'zh-CN');
  await waitFor('the list', async () => (await text(main, '#chat-list')).includes('Demo conversation'));

  await scriptHeldAnswer(s, 'rest', frame(3, { type: 'chunk', content: '**world**' }) + frame(4, { type: 'done' }));
  await scriptStoredAnswer(s, 'Hello **world**, see [Acme Bio](/companies/Acme%20Bio) and [the trial](https://example.org/t).');

  await main.type('#question', 'Who owns AB-101?');
  await main.keyboard.press('Enter');
  assert.equal(await text(main, '.question'), 'Who owns AB-101?');
  await waitFor('the step', async () => (await lastStep(main)) === words.step);
  await s.release('rest-text');
  await waitFor('the live text', async () => (await lastBody(main))?.includes('Hello'));
  assert.equal(await lastStep(main), words.writing);
  assert.equal(await text(main, '.stop'), words.stop);
  assert.equal(await main.$eval('#ask', (b) => b.disabled), true);
  assert.equal(main.url(), 'vexa://app/chat.html?chat=conv-1');

  await s.release('rest');
  await waitFor('the final answer', async () => (await lastBody(main))?.includes('Acme Bio'));
  assert.equal(await main.$('.stop'), null);
  assert.equal(await lastStep(main), null);
  assert.equal(await main.$eval('.answer-body strong', (e) => e.textContent), 'world');
  const links = await main.$$eval('.answer-body a', (as) => as.map((a) => a.getAttribute('href')));
  assert.deepEqual(links, ['/companies/Acme%20Bio', 'https://example.org/t']);
  assert.equal(await main.$eval('#ask', (b) => b.disabled), false);
  assert.equal(await main.$eval('#question', (b) => b.placeholder), words.placeholderFollow);
  assert.equal(await text(main, '#conversation-title'), 'Demo conversation');

  assert.deepEqual(errors, []);
  // A link to a record of the service's site opens on the program's own record screen.
  await main.click('.answer-body a[href^="/companies"]');
  await waitFor('the record screen', () => main.url() === 'vexa://app/entity.html?link=%2Fcompanies%2FAcme%2520Bio');
}

test('asking shows the steps and the text as they come, then the final answer with its links', needsService, () =>
  signedIn('en', async (s) => {
    await askAndWatch(s, {
      title: 'VEXA · Chat',
      emptyTitle: 'What would you like to know?',
      step: 'Working: Search deals…',
      writing: 'Writing the answer…',
      stop: 'Stop',
      placeholderFollow: 'Ask a follow-up…',
    });
  }),
);

test('the same in Chinese', needsService, () =>
  signedIn('zh', async (s) => {
    await askAndWatch(s, {
      title: 'VEXA · 对话',
      emptyTitle: '想了解什么？',
      step: '正在进行：Search deals…',
      writing: '正在撰写回答…',
      stop: '停止',
      placeholderFollow: '继续追问…',
    });
  }),
);

test('Stop cancels the task, and the answer ends when the service says it stopped', needsService, () =>
  signedIn('en', async (s) => {
    const { main } = s;
    await main.goto('vexa://app/chat.html?ask=' + encodeURIComponent('Deals this week?'));
    await main.waitForSelector('.chat-empty');
    // The question waits in the box: nothing is sent until the user asks.
    assert.equal(await main.$eval('#question', (b) => b.value), 'Deals this week?');
    assert.equal((await s.requests()).filter((r) => r.path === '/api/chat/ask').length, 0);

    await scriptHeldAnswer(s, 'stop', frame(3, { type: 'cancelled' }));
    await main.click('#ask');
    await main.waitForSelector('.stop');
    await main.click('.stop');
    await waitFor('the cancel', async () =>
      (await s.requests()).some((r) => r.method === 'POST' && r.path === '/api/chat/tasks/task-1/cancel'),
    );
    // The click alone does not end the answer.
    assert.notEqual(await main.$('.stop'), null);
    await s.release('stop-text');
    await s.release('stop');
    await waitFor('the stop', async () => (await lastStep(main)) === 'Stopped. Ask again whenever you like.');
    await waitFor('the Stop button to go', async () => (await main.$('.stop')) === null);
    assert.equal(await main.$eval('#ask', (b) => b.disabled), false);
    assert.equal((await s.requests()).filter((r) => r.path === '/api/chat/ask/task-1').length, 0);
  }),
);

test('a conversation chosen later is never replaced by a slow earlier one', needsService, () =>
  signedIn('en', async (s) => {
    const { main } = s;
    await s.script('GET', '/api/sessions/', {
      json: [
        { id: 'conv-a', title: 'Slow one', updated_at: '2024-05-01T08:00:00Z' },
        { id: 'conv-b', title: 'Quick one', updated_at: '2024-05-01T09:00:00Z' },
      ],
    });
    await s.script('GET', '/api/sessions/conv-a', {
      delay_ms: 1500,
      json: { id: 'conv-a', title: 'Slow one', messages: [{ id: 'a1', role: 'user', content: 'Question A' }] },
    });
    await s.script('GET', '/api/sessions/conv-b', {
      json: { id: 'conv-b', title: 'Quick one', can_write: false, messages: [{ id: 'b1', role: 'user', content: 'Question B' }] },
    });
    await main.goto('vexa://app/chat.html');
    await main.waitForSelector('.chat-item[data-id="conv-b"]');
    await main.click('.chat-item[data-id="conv-a"]');
    await main.click('.chat-item[data-id="conv-b"]');
    await waitFor('conversation B', async () => (await text(main, '#thread')) === 'Question B');
    await new Promise((r) => setTimeout(r, 2000));
    assert.equal(await text(main, '#thread'), 'Question B');
    assert.equal(await text(main, '#conversation-title'), 'Quick one');
    assert.equal(main.url(), 'vexa://app/chat.html?chat=conv-b');
    // A shared conversation can be read, not continued.
    assert.equal(await main.$eval('#question', (b) => b.disabled), true);
    assert.equal(await main.$eval('#ask', (b) => b.disabled), true);
    assert.equal(await text(main, '#note'), 'This chat was shared with you, so it can be read but not continued.');
    assert.equal(await main.$eval('.chat-item.is-active', (e) => e.dataset.id), 'conv-b');
  }),
);

test('a render that comes back after the final answer does not replace it; signing out empties the list', needsService, () =>
  signedIn('en', async (s) => {
    const { main } = s;
    await main.goto('vexa://app/chat.html');
    await waitFor('the list', async () => (await text(main, '#chat-list')).includes('Demo conversation'));
    assert.notEqual(await main.evaluate(() => localStorage.getItem('vexa.view.chats')), null);

    // Renders of the streamed text answer only after 1.5 s, long after the final answer.
    await main.evaluate(() => {
      const invoke = shell.invoke;
      shell.invoke = (cmd, args) =>
        cmd === 'chat_render' ? new Promise((r) => setTimeout(r, 1500)).then(() => invoke(cmd, args)) : invoke(cmd, args);
    });
    await scriptHeldAnswer(s, 'final', frame(3, { type: 'done' }));
    await scriptStoredAnswer(s, 'The **final** answer.');
    await main.type('#question', 'Who owns AB-101?');
    await main.keyboard.press('Enter');
    await s.release('final-text');
    await waitFor('the streamed text', async () => (await lastStep(main)) === 'Writing the answer…');
    await new Promise((r) => setTimeout(r, 400)); // the render has been asked for
    await s.release('final');
    await waitFor('the final answer', async () => (await lastBody(main))?.includes('final'));
    await new Promise((r) => setTimeout(r, 2000)); // the late render has come back
    assert.equal(await lastBody(main), '<p>The <strong>final</strong> answer.</p>\n');

    // Signed out: the next list load empties the list and forgets the cached one.
    await s.script('GET', '/api/sessions/', { status: 401, body: '' });
    await main.evaluate(() => loadList());
    assert.equal(await text(main, '#chat-list'), 'Your chats will be listed here.');
    assert.equal(await main.evaluate(() => localStorage.getItem('vexa.view.chats')), null);
  }),
);
