// The chat screen's lines when an answer does not go plainly, in the real
// program against the fake service: the reconnecting line while a dropped
// stream is reopened, a question refused for want of credits put back into
// the box, and a blank final answer after streamed text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { needsService, waitFor } from './program.mjs';
import { control, requests, script, signIn, withService } from './shell_support.mjs';

const frame = (seq, data) => `id: ${seq}\ndata: ${JSON.stringify(data)}\n\n`;
const stream = (pieces, more = {}) => ({ content_type: 'text/event-stream', pieces, ...more });

// The last answer card as the user sees it: its step line, body and notes.
const lastAnswer = (page) =>
  page.evaluate(() => {
    const card = [...document.querySelectorAll('.answer')].pop();
    const step = card.querySelector('.step');
    return {
      step: step && !step.hidden ? step.textContent : null,
      body: card.querySelector('.answer-body').innerHTML,
      notes: [...card.querySelectorAll('.note-line')].map((n) => n.textContent),
    };
  });

test('the chat screen: reconnecting, out of credits, and a blank final answer after streamed text', needsService, async () => {
  await withService({}, async (run) => {
    const { page: main, service } = run;
    await signIn(run, main);
    await main.goto('vexa://app/chat.html');
    await main.waitForSelector('.chat-empty');
    const ask = async (question) => {
      await main.type('#question', question);
      await main.keyboard.press('Enter');
    };
    const idle = () => waitFor('the answer to end', () => main.$eval('#ask', (b) => !b.disabled && !document.querySelector('.stop')));

    // Out of credits: the service refuses the question, which goes back into the box.
    await script(service, 'POST', '/api/chat/ask', { status: 402, json: { detail: 'no credits' } }, true);
    await ask('Who owns AB-101?');
    await waitFor('the credits line', async () => (await lastAnswer(main)).notes.includes('Your VEXA credits have run out.'));
    assert.equal(await main.$eval('#question', (b) => b.value), 'Who owns AB-101?');
    assert.equal((await lastAnswer(main)).step, null);
    await idle();

    // A stream that drops: the reconnecting line until the reopened stream goes on from where it broke.
    await script(service, 'GET', '/api/chat/tasks/*/stream', stream([{ data: frame(1, { type: 'chunk', content: 'Here is ' }) }], { break_stream: true }), true);
    await script(service, 'GET', '/api/chat/tasks/*/stream', stream([
      { data: frame(2, { type: 'chunk', content: 'a **demo** answer.' }), gate: 'reopened' },
      { data: frame(3, { type: 'done' }) },
    ]), true);
    await main.$eval('#question', (b) => (b.value = ''));
    await ask('What changed this week?');
    await waitFor('the reconnecting line', async () => (await lastAnswer(main)).step === 'Connection dropped; picking the answer up again\u2026');
    await waitFor('the stream reopened', async () =>
      (await requests(service)).filter((r) => r.path === '/api/chat/tasks/task-1/stream').length === 2,
    );
    const reopened = (await requests(service)).filter((r) => r.path === '/api/chat/tasks/task-1/stream').pop();
    assert.equal(new URL(reopened.target, 'https://x').searchParams.get('since'), '1');
    await control(service, 'POST', '/__fake/release', { gate: 'reopened' });
    await idle();
    const answered = await lastAnswer(main);
    assert.equal(answered.step, null);
    assert.match(answered.body, /a <strong>demo<\/strong> answer/);

    // The service keeps no text for an answer whose text was streamed: the streamed text stays, all of it.
    await script(service, 'GET', '/api/chat/tasks/*/stream', stream([
      { data: frame(1, { type: 'chunk', content: 'Streamed ' }) },
      { data: frame(2, { type: 'chunk', content: '**text**' }) },
      { data: frame(3, { type: 'done' }) },
    ]), true);
    await script(service, 'GET', '/api/chat/ask/*', { json: { status: 'finished_without_text' } }, true);
    await ask('And next week?');
    await idle();
    await waitFor('the streamed text', async () => (await lastAnswer(main)).body.includes('Streamed <strong>text</strong>'));
    assert.deepEqual((await lastAnswer(main)).notes, []);

    // Without streamed text, a blank answer says that only the website shows it.
    await script(service, 'GET', '/api/chat/tasks/*/stream', stream([{ data: frame(1, { type: 'done' }) }]), true);
    await script(service, 'GET', '/api/chat/ask/*', { json: { status: 'finished_without_text' } }, true);
    await ask('A chart, please');
    await idle();
    const blank = await lastAnswer(main);
    assert.equal(blank.body, '');
    assert.deepEqual(blank.notes, ['This answer has no text to show here. Open this chat on the website']);
  });
});
