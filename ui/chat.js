// The chat screen: the user's conversations with VEXA, one conversation, asking
// a question or a follow-up, the answer as it is written, and Stop.
//
// The answer arrives through a channel (chat_follow); the Markdown received so
// far is rendered natively (chat_render) at most every RENDER_EVERY_MS, always
// in full, and the final answer comes from the service's stored result.
'use strict';

const RENDER_EVERY_MS = 300;
const LIST_REFRESH_MS = 60000;
const STICK_TO_BOTTOM_PX = 120;
const INPUT_MAX_HEIGHT_PX = 220;

const TEXT = {
  en: {
    title: 'Chat',
    newChat: 'New chat',
    send: 'Ask',
    stop: 'Stop',
    signInTitle: 'Sign in to VEXA',
    signInBody: 'Your chats appear here once you are signed in.',
    signIn: 'Sign in',
    placeholder: 'Ask VEXA about companies, drugs, trials, deals or patents…',
    placeholderFollow: 'Ask a follow-up…',
    note: 'Enter to send, Shift+Enter for a new line. Each answer uses VEXA credits.',
    readOnly: 'This chat was shared with you, so it can be read but not continued.',
    untitled: 'New chat',
    noChats: 'Your chats will be listed here.',
    loadingChats: 'Loading your chats…',
    loading: 'Loading this chat…',
    openFailed: "This chat couldn't be opened. Try again shortly.",
    emptyTitle: 'What would you like to know?',
    emptyBody:
      'VEXA answers from its database of companies, drug assets, clinical trials, deals and patents, and cites its sources.',
    thinking: 'VEXA is thinking…',
    writing: 'Writing the answer…',
    step: 'Working: {label}…',
    reconnecting: 'Connection dropped; picking the answer up again…',
    stopped: 'Stopped. Ask again whenever you like.',
    partial: "Part of this answer couldn't be completed.",
    reportStarted: 'This answer started a report. It will appear in Reports when it is ready.',
    openReports: 'Open Reports',
    needsInput: 'VEXA needs more from you to continue, which the website can ask for.',
    openWebsite: 'Open this chat on the website',
    emptyAnswer: 'This answer has no text to show here.',
    signedOut: 'Sign in to VEXA to ask.',
    noCredits: 'Your VEXA credits have run out.',
    busy: 'VEXA is busy. Try again in a moment.',
    invalid: 'Ask in plain words (commands starting with / work only on the website).',
    network: "VEXA can't be reached. Check your connection and try again.",
    timeout: 'This answer is taking very long. It will be in this chat once VEXA finishes.',
    failed: "VEXA couldn't finish this answer. Ask again; unused credits are not charged.",
    examples: [
      'Which Chinese PD-1/VEGF bispecifics are in Phase 3, and who owns them?',
      "Summarise Hengrui's out-licensing deals since 2023, with their upfronts, milestones and territories.",
      "Compare this year's ADC licensing deals with upfronts over USD 100 million.",
    ],
  },
  zh: {
    title: '对话',
    newChat: '新对话',
    send: '提问',
    stop: '停止',
    signInTitle: '登录 VEXA',
    signInBody: '登录后，您的对话会显示在这里。',
    signIn: '登录',
    placeholder: '向 VEXA 询问公司、药物、临床试验、交易或专利…',
    placeholderFollow: '继续追问…',
    note: '回车发送，Shift+回车换行。每次回答都会使用 VEXA 积分。',
    readOnly: '这是他人分享给您的对话，只能查看，不能继续提问。',
    untitled: '新对话',
    noChats: '您的对话会列在这里。',
    loadingChats: '正在加载对话…',
    loading: '正在打开对话…',
    openFailed: '暂时无法打开这个对话，请稍后再试。',
    emptyTitle: '想了解什么？',
    emptyBody: 'VEXA 基于其公司、药物资产、临床试验、交易和专利数据库回答，并注明来源。',
    thinking: 'VEXA 正在思考…',
    writing: '正在撰写回答…',
    step: '正在进行：{label}…',
    reconnecting: '连接中断，正在继续获取回答…',
    stopped: '已停止。可以随时重新提问。',
    partial: '这个回答有部分内容未能完成。',
    reportStarted: '这个回答启动了一份报告，完成后会出现在「报告」中。',
    openReports: '打开报告',
    needsInput: 'VEXA 需要您补充信息才能继续，请在网站中回答。',
    openWebsite: '在网站中打开这个对话',
    emptyAnswer: '这个回答没有可在此显示的文字。',
    signedOut: '请先登录 VEXA 再提问。',
    noCredits: '您的 VEXA 积分已用完。',
    busy: 'VEXA 正忙，请稍后再试。',
    invalid: '请直接用文字提问（以 / 开头的命令只能在网站中使用）。',
    network: '无法连接 VEXA，请检查网络后重试。',
    timeout: '这个回答用时很长，完成后会保存在这个对话中。',
    failed: 'VEXA 未能完成这个回答，请重新提问；未使用的积分不会扣除。',
    examples: [
      '中国有哪些 PD-1/VEGF 双抗进入三期？分别属于哪些公司？',
      '总结恒瑞医药 2023 年以来的对外授权交易，包括首付款、里程碑和授权区域。',
      '比较今年首付款超过 1 亿美元的 ADC 授权交易。',
    ],
  },
};

// The shared page services of the main window's screens (shell.js).
const shell = window.vexaShell;
const text = TEXT[shell.language];
const element = (tag, className, content) => shell.element(tag, className, content);

const emptyView = () => ({ id: null, title: '', can_write: true, messages: [] });

const state = {
  chats: null,
  current: null,
  view: emptyView(),
  busy: false,
  taskId: null,
};

const ui = {
  title: document.getElementById('conversation-title'),
  newChat: document.getElementById('new-chat'),
  banner: document.getElementById('sign-in-banner'),
  signIn: document.getElementById('sign-in'),
  list: document.getElementById('chat-list'),
  thread: document.getElementById('thread'),
  inner: document.getElementById('thread-inner'),
  compose: document.getElementById('compose'),
  box: document.getElementById('question'),
  ask: document.getElementById('ask'),
  note: document.getElementById('note'),
};

// ---- Texts and small helpers ----------------------------------------------------------------

function errorText(code, generic = 'failed') {
  switch (code) {
    case 'signed_out':
    case 'no_region':
      return text.signedOut;
    case 'credits':
      return text.noCredits;
    case 'busy':
      return text.busy;
    case 'invalid':
      return text.invalid;
    case 'network':
      return text.network;
    case 'timeout':
      return text.timeout;
    default:
      return text[generic];
  }
}

function freshKey() {
  if (window.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Date.now() + '-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function nearBottom() {
  const t = ui.thread;
  return t.scrollHeight - t.scrollTop - t.clientHeight < STICK_TO_BOTTOM_PX;
}

function scrollToBottom() {
  ui.thread.scrollTop = ui.thread.scrollHeight;
}

function grow() {
  ui.box.style.height = 'auto';
  const borders = ui.box.offsetHeight - ui.box.clientHeight;
  ui.box.style.height = Math.min(ui.box.scrollHeight + borders, INPUT_MAX_HEIGHT_PX) + 'px';
}

function putInBox(question) {
  ui.box.value = question;
  grow();
  ui.box.focus();
  ui.box.setSelectionRange(question.length, question.length);
}

function setBusy(busy) {
  state.busy = busy;
  ui.ask.disabled = ui.box.disabled || busy;
  ui.newChat.disabled = busy;
  ui.list.classList.toggle('is-busy', busy);
}

function rewriteAddress() {
  history.replaceState(null, '', state.current ? 'chat.html?chat=' + encodeURIComponent(state.current) : 'chat.html');
}

function dateLabel(ms) {
  const locale = shell.language === 'zh' ? 'zh-CN' : 'en';
  const when = new Date(ms);
  const now = new Date();
  if (when.toDateString() === now.toDateString())
    return when.toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
  if (when.getFullYear() === now.getFullYear())
    return when.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
  return when.toLocaleDateString(locale, { dateStyle: 'medium' });
}

// ---- The list of conversations --------------------------------------------------------------

function drawList() {
  ui.list.replaceChildren();
  if (!state.chats) {
    ui.list.append(element('p', 'list-note', text.loadingChats));
    return;
  }
  if (state.chats.length === 0) {
    ui.list.append(element('p', 'list-note', text.noChats));
    return;
  }
  for (const chat of state.chats) {
    const item = element('button', 'chat-item');
    item.type = 'button';
    item.dataset.id = chat.id;
    if (chat.id === state.current) item.classList.add('is-active');
    item.append(element('span', 'chat-item-title', chat.title || text.untitled));
    if (chat.at !== null && chat.at !== undefined) item.append(element('span', 'chat-item-date', dateLabel(chat.at)));
    item.addEventListener('click', () => {
      if (!state.busy) openConversation(chat.id);
    });
    ui.list.append(item);
  }
}

async function loadList() {
  try {
    const chats = await shell.invoke('chat_list');
    state.chats = chats;
    shell.remember('chats', chats);
    const here = state.current && chats.find((c) => c.id === state.current);
    if (here && here.title && here.title !== state.view.title) {
      state.view.title = here.title;
      drawTitle();
    }
  } catch (code) {
    if (code === 'signed_out' || code === 'no_region') {
      state.chats = [];
      shell.remember('chats', null);
    } else {
      console.error('chat_list failed', code);
      if (!state.chats) state.chats = [];
    }
  }
  drawList();
}

// ---- One conversation -----------------------------------------------------------------------

function drawTitle() {
  ui.title.textContent = state.current ? state.view.title || text.untitled : '';
}

function showInThread(message) {
  ui.inner.replaceChildren(element('p', 'thread-note', message));
}

function questionBubble(words) {
  return element('div', 'question', words);
}

// An answer card: its step line, the answer's body and its notes.
function answerCard() {
  const root = element('article', 'answer card');
  const step = element('p', 'step');
  step.hidden = true;
  const body = element('div', 'answer-body');
  const notes = element('div', 'notes');
  root.append(step, body, notes);
  return { root, step, body, notes };
}

function setStep(card, words) {
  card.step.textContent = words;
  card.step.hidden = false;
}

function removeStep(card) {
  card.step.hidden = true;
  card.step.textContent = '';
}

// A note under the answer, with a link when one is given: {text, href} or {text, onClick}.
function addNote(card, words, link) {
  const note = element('p', 'note-line', words);
  if (link) {
    note.append(' ');
    const a = element('a', 'link-button', link.text);
    a.href = link.href || '#';
    if (link.onClick) {
      a.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation();
        link.onClick();
      });
    }
    note.append(a);
  }
  card.notes.append(note);
}

function websiteLink() {
  return {
    text: text.openWebsite,
    onClick: () => shell.openSite('/chat?session_id=' + encodeURIComponent(state.current || '')),
  };
}

function drawEmpty() {
  const empty = element('div', 'chat-empty');
  empty.append(element('h2', null, text.emptyTitle), element('p', null, text.emptyBody));
  const examples = element('div', 'examples');
  for (const example of text.examples) {
    const button = element('button', 'example', example);
    button.type = 'button';
    button.addEventListener('click', () => putInBox(example));
    examples.append(button);
  }
  empty.append(examples);
  ui.inner.replaceChildren(empty);
}

function drawThread() {
  drawTitle();
  const { messages } = state.view;
  if (messages.length === 0) {
    drawEmpty();
  } else {
    ui.inner.replaceChildren();
    for (const message of messages) {
      if (message.role === 'user') {
        ui.inner.append(questionBubble(message.text));
        continue;
      }
      const card = answerCard();
      card.body.innerHTML = message.html; // made by the native renderer: the only markup inserted
      ui.inner.append(card.root);
      if (message.running_task && !state.taskId) {
        setStep(card, text.thinking);
        followTask(message.running_task, card);
      }
    }
  }
  ui.box.disabled = state.view.can_write === false;
  ui.ask.disabled = ui.box.disabled || state.busy;
  ui.note.textContent = ui.box.disabled ? text.readOnly : text.note;
  ui.box.placeholder = messages.length ? text.placeholderFollow : text.placeholder;
  scrollToBottom();
}

async function openConversation(id) {
  state.current = id;
  rewriteAddress();
  drawList();
  drawTitle();
  showInThread(text.loading);
  let view;
  try {
    view = await shell.invoke('chat_open', { id });
  } catch (code) {
    if (state.current === id) showInThread(errorText(code, 'openFailed'));
    return;
  }
  // A conversation chosen meanwhile stays on screen.
  if (state.current !== id) return;
  state.view = view;
  drawThread();
}

function newChat() {
  if (state.busy) return;
  state.current = null;
  state.view = emptyView();
  rewriteAddress();
  drawList();
  drawThread();
  ui.box.focus();
}

// ---- Asking and following -------------------------------------------------------------------

async function ask() {
  const question = ui.box.value.trim();
  if (!question || state.busy || ui.box.disabled) return;
  if (state.view.messages.length === 0) ui.inner.replaceChildren();
  ui.inner.append(questionBubble(question));
  const card = answerCard();
  setStep(card, text.thinking);
  ui.inner.append(card.root);
  scrollToBottom();
  ui.box.value = '';
  grow();
  setBusy(true);

  let started;
  try {
    started = await shell.invoke('chat_ask', { question, conversationId: state.current, key: freshKey() });
  } catch (code) {
    removeStep(card);
    addNote(card, errorText(code));
    putInBox(question);
    setBusy(false);
    return;
  }
  if (!state.current) {
    state.current = started.conversation_id;
    state.view.id = started.conversation_id;
    rewriteAddress();
    drawTitle();
  }
  state.view.messages.push({ id: null, role: 'user', text: question, html: '', at: Date.now(), running_task: null });
  ui.box.placeholder = text.placeholderFollow;
  loadList();
  await followTask(started.task_id, card);
  loadList();
}

async function followTask(taskId, card) {
  state.taskId = taskId;
  setBusy(true);
  const stop = element('button', 'btn stop', text.stop);
  stop.type = 'button';
  stop.addEventListener('click', async () => {
    stop.disabled = true;
    try {
      await shell.invoke('chat_stop', { taskId });
    } catch (e) {
      console.error('chat_stop failed', e);
    }
  });
  card.root.after(stop);

  let markdown = '';
  let timer = null;
  let shown = false;
  let ended = false;

  const end = () => {
    if (ended) return;
    ended = true;
    clearTimeout(timer);
    timer = null;
    stop.remove();
    state.taskId = null;
    setBusy(false);
  };

  const render = async () => {
    timer = null;
    const stick = nearBottom();
    try {
      const html = await shell.invoke('chat_render', { markdown });
      if (shown) return;
      card.body.innerHTML = html;
      if (stick) scrollToBottom();
    } catch (e) {
      console.error('chat_render failed', e);
    }
  };
  const schedule = () => {
    if (timer === null) timer = setTimeout(render, RENDER_EVERY_MS);
  };

  const onEvent = (event) => {
    if (ended) return;
    switch (event.kind) {
      case 'text':
        markdown += event.content;
        setStep(card, text.writing);
        schedule();
        break;
      case 'snapshot':
        markdown = event.content;
        schedule();
        break;
      case 'step':
        setStep(card, shell.fill(text.step, { label: event.label }));
        break;
      case 'report':
        addNote(card, text.reportStarted, { text: text.openReports, href: 'reports.html' });
        break;
      case 'reconnecting':
        setStep(card, text.reconnecting);
        break;
      case 'needs_input':
        removeStep(card);
        addNote(card, text.needsInput, websiteLink());
        end();
        break;
      case 'stopped':
        setStep(card, text.stopped);
        end();
        break;
      case 'failed':
        removeStep(card);
        addNote(card, errorText(event.code));
        end();
        break;
      case 'final': {
        const stick = nearBottom();
        shown = true;
        clearTimeout(timer);
        timer = null;
        removeStep(card);
        if (String(event.html || '').trim()) {
          card.body.innerHTML = event.html;
        } else if (!markdown.trim()) {
          card.body.replaceChildren();
          addNote(card, text.emptyAnswer, websiteLink());
        } else {
          // The streamed text stays, drawn once more in full: the text of the
          // last 300 ms, its render waiting or under way, was dropped just now.
          shell
            .invoke('chat_render', { markdown })
            .then((html) => {
              card.body.innerHTML = html;
            })
            .catch((e) => console.error('chat_render failed', e));
        }
        if (event.partial) addNote(card, text.partial);
        if (stick) scrollToBottom();
        end();
        break;
      }
      default:
        break;
    }
  };

  try {
    await shell.invoke('chat_follow', { taskId, conversationId: state.current, onEvent: new window.vexa.Channel(onEvent) });
  } catch (code) {
    if (!ended) {
      removeStep(card);
      addNote(card, errorText(code));
    }
  }
  end();
}

// ---- Start ----------------------------------------------------------------------------------

function applyTexts() {
  document.documentElement.lang = shell.language === 'zh' ? 'zh-CN' : 'en';
  document.title = 'VEXA · ' + text.title;
  for (const el of document.querySelectorAll('[data-text]')) {
    const value = text[el.dataset.text];
    if (typeof value === 'string') el.textContent = value;
  }
  ui.box.placeholder = text.placeholder;
  ui.note.textContent = text.note;
}

function wire() {
  ui.newChat.addEventListener('click', newChat);
  ui.signIn.addEventListener('click', () => shell.signIn());
  ui.compose.addEventListener('submit', (event) => {
    event.preventDefault();
    ask();
  });
  ui.box.addEventListener('input', grow);
  ui.box.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      ask();
    }
  });
  // Links in answers: the service's own pages open inside the program; "#" does
  // nothing; any other link is left to the main window, which hands it to the browser.
  ui.thread.addEventListener('click', (event) => {
    const link = event.target.closest('a[href]');
    if (!link || !ui.thread.contains(link)) return;
    const href = link.getAttribute('href');
    if (href === '#') {
      event.preventDefault();
      return;
    }
    const path = shell.vexaPath(href);
    if (path) {
      event.preventDefault();
      shell.openSite(path);
    }
  });
  const showBanner = (shared) => {
    ui.banner.hidden = !shared.signedOut;
  };
  shell.onChange(showBanner);
  showBanner(shell.shared);
}

async function start() {
  applyTexts();
  wire();
  state.chats = shell.recall('chats');
  drawList();

  const query = new URLSearchParams(location.search);
  const chat = query.get('chat');
  if (chat) {
    openConversation(chat);
  } else {
    drawThread();
    const asked = query.get('ask');
    if (asked) putInBox(asked);
  }

  await shell.mount('chat');
  await loadList();
  setInterval(() => {
    if (!document.hidden && !state.busy) loadList();
  }, LIST_REFRESH_MS);
}

start();
