// The deal-folder screen: folders and their reading, files, asking a folder
// with cited answers, saving answers, deck reviews, the folder's company and
// history, dropped files and the Sent log. User and server text is always set
// as text; the only markup inserted is the answer HTML the native side made.
'use strict';

(function () {
  const TEXT = {
    en: {
      title: 'Deal folders', kicker: 'Deal folders', addFirst: 'Add a deal folder', sentAll: 'Sent from this laptop',
      emptyTitle: 'Ask questions about your deal documents',
      emptyBody: 'Choose a folder of decks, term sheets, data and e-mails. VEXA reads it on this computer.',
      promiseLocal: 'Your files are read and indexed on this computer.',
      promisePassages: 'Only the few passages that fit a question are sent with it.',
      promiseLog: 'Everything sent is listed in the Sent log.',
      openFolder: 'Open Folder', remove: 'Remove', removeArmed: 'Confirm remove',
      removeConfirm: 'Click Confirm remove to stop reading this folder. Your files are not touched.',
      tabAsk: 'Ask', tabFiles: 'Files', tabSent: 'Sent', askPlaceholder: 'Ask about this deal…', askButton: 'Ask',
      privacyNote: 'Only the passages that fit your question leave this computer, and each is listed under Sent.',
      answering: 'VEXA is answering… {time}', fromFiles: 'From your files ({n})',
      noPassages: 'Nothing in this folder matched, so VEXA answered from its own data.',
      savedIn: 'Saved in your VEXA chats.', openInVexa: 'Open in Chat', partial: 'This answer was cut short.',
      newChat: 'New conversation',
      errSignedOut: 'Sign in to VEXA first, then ask again.',
      errCredits: 'Not enough VEXA credits for this question.',
      errBusy: 'VEXA is busy. Please try again in a minute.',
      errNotAvailable: "Answers from your files aren't available for this account yet.",
      errNetwork: "VEXA can't be reached. Check your connection and try again.",
      errTimeout: 'VEXA is taking too long. The answer will appear in your VEXA chats when it is ready.',
      errNeedsInput: 'VEXA needs more information to continue. Open your VEXA chats to answer it.',
      errNoText: 'The answer has no text to show here. Open your VEXA chats to see it.',
      errLog: 'Nothing was sent: the record of what leaves this computer could not be saved.',
      errQuestion: 'Please write a shorter question.',
      errFailed: "VEXA couldn't answer this time. Please try again.",
      saveWord: 'Save as Word', saveExcel: 'Save as Excel', savePowerPoint: 'Save as PowerPoint',
      dropHere: 'Drop to add to {name}', dropAdded: 'Added to {name}: {files}',
      dropNothing: 'Nothing was added. To add an email, save it as a file (.eml) or drag it to your desktop first, then here.',
      dropPickFolder: 'Choose a deal folder first, then drop the files on it.',
      filesTip: 'Drop files on this window to add them to the folder.',
      saveFailed: "The file couldn't be saved.", reviewDeck: 'Review', reviewingNow: 'Reviewing {name}…',
      firstLook: 'First look at {name}', autoReview: 'Review new decks',
      reviewStarted: "VEXA is reviewing {name}. You'll get a notification when the first look is ready.",
      statusRead: '{read} of {files} files read', statusReading: 'Reading {done} of {total} files…',
      statusProblems: '{n} could not be read',
      statusMissing: 'Folder not found. It may have moved, or its drive is unplugged.',
      statusEmpty: 'No documents found yet', showOther: 'Show other files',
      fileRead: 'Read · {n} passages', fileNoText: 'No text (a scan or images?)', fileFailed: "Couldn't read: {detail}",
      fileTooLarge: 'Too large to read', fileUnsupported: 'Not read (file type)',
      sentIntro: 'Passages from this folder that were sent to VEXA with a question.',
      sentIntroAll: 'Every passage that was sent to VEXA from this computer.',
      sentEmpty: 'Nothing has been sent yet.',
      tooBroad: 'Choose a specific deal folder, not your whole home folder or disk.',
      addFailed: "That folder couldn't be added. Please try again.",
      page: 'p. {n}', slide: 'slide {n}', part: 'part {n}', counterparty: 'Counterparty',
      linkHint: 'Link this deal to a company in VEXA.', companySearch: 'Search VEXA companies',
      noCompanies: 'No VEXA company matches.', searchFailed: "VEXA can't be searched right now.",
      openInVexaSite: 'Open in VEXA', askAboutCompany: 'Ask about it',
      askAboutQuestion: 'What should I know about {name} for this deal?', change: 'Change',
      history: 'What happened', historyEmpty: 'Nothing yet.', eventFile: '{file} read', eventQuestion: 'Asked: {text}',
      eventReview: 'First look at {file}', outputs: 'Saved by VEXA in this folder', outputsEmpty: 'Nothing saved yet.',
    },
    zh: {
      title: '交易文件夹', kicker: '交易文件夹', addFirst: '添加交易文件夹', sentAll: '从本机发送的内容',
      emptyTitle: '就您的交易文件提问', emptyBody: '选择一个包含材料、条款清单、数据和邮件的文件夹。VEXA 在本机读取它。',
      promiseLocal: '您的文件在本机读取和建立索引。', promisePassages: '每次提问只发送与问题相关的少量段落。',
      promiseLog: '所有发送的内容都列在发送记录中。',
      openFolder: '打开文件夹', remove: '移除', removeArmed: '确认移除',
      removeConfirm: '点击“确认移除”即停止读取此文件夹。您的文件不会被改动。',
      tabAsk: '提问', tabFiles: '文件', tabSent: '已发送', askPlaceholder: '就这笔交易提问…', askButton: '提问',
      privacyNote: '只有与问题相关的段落会离开本机，每一段都列在“已发送”中。',
      answering: 'VEXA 正在回答… {time}', fromFiles: '来自您的文件（{n}）',
      noPassages: '此文件夹中没有匹配的内容，VEXA 已根据自身数据回答。',
      savedIn: '已保存到您的 VEXA 对话。', openInVexa: '在对话中打开', partial: '此回答未完整生成。', newChat: '新对话',
      errSignedOut: '请先登录 VEXA，然后重新提问。', errCredits: 'VEXA 点数不足，无法回答此问题。',
      errBusy: 'VEXA 正忙，请一分钟后再试。', errNotAvailable: '此账号暂不支持根据您的文件回答。',
      errNetwork: '无法连接 VEXA，请检查网络后重试。',
      errTimeout: 'VEXA 用时较长。答案完成后会出现在您的 VEXA 对话中。',
      errNeedsInput: 'VEXA 需要更多信息才能继续，请在 VEXA 对话中回复。',
      errNoText: '此回答没有可在此显示的文字，请在 VEXA 对话中查看。',
      errLog: '未发送任何内容：无法保存离开本机内容的记录。', errQuestion: '问题太长，请缩短后再问。',
      errFailed: 'VEXA 这次未能回答，请重试。',
      saveWord: '保存为 Word', saveExcel: '保存为 Excel', savePowerPoint: '保存为 PowerPoint',
      dropHere: '松开即可添加到「{name}」', dropAdded: '已添加到「{name}」：{files}',
      dropNothing: '未添加任何内容。添加邮件时，请先将其另存为文件（.eml）或拖到桌面，再拖到这里。',
      dropPickFolder: '请先选择一个交易文件夹，再把文件拖到这里。', filesTip: '把文件拖到此窗口即可添加到文件夹。',
      saveFailed: '文件未能保存。', reviewDeck: '初评', reviewingNow: '正在初评 {name}…', firstLook: '初评：{name}',
      autoReview: '初评新材料', reviewStarted: 'VEXA 正在初评 {name}，完成后会通知您。',
      statusRead: '已读取 {read} / {files} 个文件', statusReading: '正在读取第 {done} / {total} 个文件…',
      statusProblems: '{n} 个无法读取', statusMissing: '找不到此文件夹，可能已移动，或所在磁盘未连接。',
      statusEmpty: '尚未找到文档', showOther: '显示其他文件',
      fileRead: '已读取 · {n} 段', fileNoText: '没有文字（扫描件或图片？）', fileFailed: '无法读取：{detail}',
      fileTooLarge: '文件过大，未读取', fileUnsupported: '未读取（文件类型）',
      sentIntro: '此文件夹中随问题发送给 VEXA 的段落。', sentIntroAll: '从本机发送给 VEXA 的所有段落。',
      sentEmpty: '尚未发送任何内容。', tooBroad: '请选择具体的交易文件夹，而不是整个用户目录或磁盘。',
      addFailed: '无法添加该文件夹，请重试。', page: '第 {n} 页', slide: '第 {n} 张幻灯片', part: '第 {n} 部分',
      counterparty: '交易对方', linkHint: '将这笔交易关联到 VEXA 中的一家公司。', companySearch: '搜索 VEXA 公司',
      noCompanies: '没有匹配的 VEXA 公司。', searchFailed: '暂时无法搜索 VEXA。', openInVexaSite: '在 VEXA 中打开',
      askAboutCompany: '就此提问', askAboutQuestion: '就这笔交易而言，关于 {name} 我需要了解什么？', change: '更换',
      history: '最近动态', historyEmpty: '暂无。', eventFile: '已读取 {file}', eventQuestion: '提问：{text}',
      eventReview: '初评 {file}', outputs: 'VEXA 保存在此文件夹中的文件', outputsEmpty: '尚未保存任何文件。',
    },
  };
  const ERRORS = {
    signed_out: 'errSignedOut', no_region: 'errSignedOut', credits: 'errCredits', busy: 'errBusy',
    not_available: 'errNotAvailable', network: 'errNetwork', timeout: 'errTimeout', needs_input: 'errNeedsInput',
    finished_without_text: 'errNoText', log: 'errLog', question: 'errQuestion',
  };
  const BADGES = { pdf: 'PDF', word: 'Word', powerpoint: 'PPT', excel: 'Excel', text: 'Text', email: 'Email' };

  const lang = (navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
  const T = TEXT[lang];
  const fill = (text, values) => text.replace(/\{(\w+)\}/g, (_, k) => (values && k in values ? String(values[k]) : ''));
  const t = (key, values) => fill(T[key], values);
  const $ = (selector) => document.querySelector(selector);
  const fileName = (path) => String(path).split('/').pop();
  const invoke = (name, args) =>
    window.vexaShell ? window.vexaShell.invoke(name, args || {}) : window.vexa.invoke(name, args || {});
  const element = (tag, cls, text) => {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  const button = (cls, text, onClick) => {
    const b = element('button', cls, text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  };

  const state = {
    folders: [],
    selected: null,
    tab: 'ask',
    perFolder: new Map(),  // id -> {conversation, conversationId, loaded, reviewing}
    armed: null,
    changingCompany: false,
    searchSeq: 0,
    searchTimer: null,
    contextFolder: null,
    filesSeq: 0,
    filesDrawn: null,  // what the file list shows, to leave an unchanged list alone
    contextSeq: 0,
    contextDrawn: null,  // likewise for the context pane
  };
  const folderState = (id) => {
    if (!state.perFolder.has(id))
      state.perFolder.set(id, { turns: element('div', 'turns'), conversationId: null, loaded: false, reviewing: 0 });
    return state.perFolder.get(id);
  };
  const currentFolder = () => state.folders.find((f) => f.id === state.selected) || null;

  let noticeTimer = null;
  function showNotice(text) {
    const n = $('.notice');
    n.textContent = text;
    n.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { n.hidden = true; }, 6000);
  }

  function locator(source) {
    if (source.unit === 'page') return t('page', { n: source.page });
    if (source.unit === 'slide') return t('slide', { n: source.page });
    return source.name || t('part', { n: source.page });
  }

  // ---- status line and lists -----------------------------------------------------

  function statusLine(f) {
    if (!f.present) return t('statusMissing');
    if (f.reading && f.reading.total > 0) return t('statusReading', { done: f.reading.done + 1, total: f.reading.total });
    if (f.counts.files === 0) return t('statusEmpty');
    let line = t('statusRead', f.counts);
    if (f.counts.problems) line += ' · ' + t('statusProblems', { n: f.counts.problems });
    for (const path of f.reviewing) line += ' · ' + t('reviewingNow', { name: fileName(path) });
    return line;
  }

  function drawSide() {
    const side = $('.side');
    side.replaceChildren();
    for (const f of state.folders) {
      const item = element('li', f.id === state.selected ? 'current' : '');
      item.append(button('link-button', f.name, () => select(f.id)));
      side.append(item);
    }
  }

  // Redraws part of a scrolling pane with its scroll position and the keyboard
  // focus kept: a button that is drawn again takes the focus back when its
  // class and label are the same.
  function redrawIn(pane, draw) {
    const top = pane.scrollTop;
    const focused = pane.contains(document.activeElement) ? document.activeElement : null;
    const mark = focused && focused.tagName === 'BUTTON' ? [focused.className, focused.textContent] : null;
    draw();
    if (mark && !focused.isConnected) {
      const again = [...pane.querySelectorAll('button')].find((b) => b.className === mark[0] && b.textContent === mark[1]);
      if (again) again.focus({ preventScroll: true });
    }
    pane.scrollTop = top;
  }

  // Fetched on every redraw: a rename or an edit changes no count of the
  // overview. The list is only drawn again when what it shows has changed.
  async function drawFiles(f) {
    const seq = ++state.filesSeq;
    let files;
    try {
      files = await invoke('deals_files', { id: f.id });
    } catch (e) {
      console.error(e);
      return;
    }
    if (state.selected !== f.id || seq !== state.filesSeq) return;
    const key = JSON.stringify([f.id, files, f.reviewing, $('.show-other').checked]);
    if (key === state.filesDrawn) return;
    state.filesDrawn = key;
    redrawIn($('.file-pane'), () => drawFileRows(f, files));
  }

  function drawFileRows(f, files) {
    const list = $('.file-list');
    list.replaceChildren();
    for (const file of files) {
      if (file.status === 'unsupported' && !$('.show-other').checked) continue;
      const row = element('li', 'file-row');
      row.append(element('span', 'badge', BADGES[file.kind] || '—'));
      row.append(button('link-button path', file.path, () =>
        invoke('deals_open_file', { id: f.id, path: file.path }).catch(console.error)));
      const status = {
        read: () => t('fileRead', { n: file.passages }), no_text: () => t('fileNoText'),
        failed: () => t('fileFailed', { detail: file.detail || '' }), too_large: () => t('fileTooLarge'),
      }[file.status];
      row.append(element('span', 'file-status', status ? status() : t('fileUnsupported')));
      if ((file.kind === 'pdf' || file.kind === 'powerpoint') && file.status === 'read') {
        const review = button('button small', t('reviewDeck'), async () => {
          review.disabled = true;
          try {
            await invoke('deals_review', { id: f.id, path: file.path });
            showNotice(t('reviewStarted', { name: fileName(file.path) }));
            fetchOverview();
          } catch (e) {
            console.error(e);
            review.disabled = false;
          }
        });
        review.disabled = f.reviewing.includes(file.path);
        row.append(review);
      }
      list.append(row);
    }
  }

  // ---- answers ----------------------------------------------------------------------

  function drawAnswer(view, into, folderId) {
    into.replaceChildren();
    const body = element('div', 'answer');
    body.innerHTML = view.html;  // made safe by the native renderer
    body.addEventListener('click', (event) => {
      const cite = event.target.closest('button.cite');
      if (cite) {
        const source = view.sources[Number(cite.dataset.ref) - 1];
        if (source)
          invoke('deals_open_source', { id: folderId, path: source.file, page: source.page, quote: source.text })
            .catch(console.error);
        return;
      }
      const link = event.target.closest('a');
      if (link) {
        event.preventDefault();
        const href = link.getAttribute('href');
        if (href && href !== '#') invoke('deals_open_link', { url: href }).catch(console.error);
      }
    });
    into.append(body);

    const meta = element('div', 'meta');
    if (view.partial) meta.append(element('span', 'warning', t('partial')));
    meta.append(element('span', '', t('savedIn')));
    if (view.conversation_url)
      meta.append(button('link-button', t('openInVexa'), () =>
        invoke('deals_open_link', { url: view.conversation_url }).catch(console.error)));
    into.append(meta);

    const saved = element('div', 'saved-files');
    const drawSaved = () => {
      saved.replaceChildren();
      for (const path of view.files)
        saved.append(button('link-button', '↳ ' + path, () =>
          invoke('deals_open_file', { id: folderId, path }).catch(console.error)));
    };
    const saves = element('div', 'saves');
    const formats = [['word', 'saveWord'], ['powerpoint', 'savePowerPoint']];
    if (view.has_table) formats.push(['excel', 'saveExcel']);
    for (const [format, key] of formats) {
      const b = button('button small', t(key), async () => {
        b.disabled = true;
        try {
          view.files.push(await invoke('deals_save_answer', { turnId: view.id, format }));
          drawSaved();
        } catch (e) {
          showNotice(t('saveFailed'));
        }
        b.disabled = false;
      });
      saves.append(b);
    }
    into.append(saves, saved);
    drawSaved();

    if (view.sources.length) {
      const block = element('details', 'sources');
      block.append(element('summary', '', t('fromFiles', { n: view.sources.length })));
      const list = element('ol');
      for (const source of view.sources) {
        const item = element('li');
        item.append(button('link-button', '[L' + source.number + '] ' + fileName(source.file) + ' · ' + locator(source),
          () => invoke('deals_open_source', { id: folderId, path: source.file, page: source.page, quote: source.text })
            .catch(console.error)));
        item.append(element('p', 'passage', source.text));
        list.append(item);
      }
      block.append(list);
      into.append(block);
    } else {
      into.append(element('p', 'muted', t('noPassages')));
    }
  }

  function addTurn(folderId, bubbleText) {
    const turn = element('div', 'turn');
    turn.append(element('div', 'bubble', bubbleText));
    const answer = element('div', 'answer-box');
    turn.append(answer);
    folderState(folderId).turns.append(turn);
    return answer;
  }

  async function loadHistory(f) {
    const fs = folderState(f.id);
    let views;
    try {
      views = await invoke('deals_history', { id: f.id });
    } catch (e) {
      console.error(e);
      return;
    }
    fs.turns.replaceChildren();
    for (const view of views) {
      const bubble = view.kind === 'review' ? t('firstLook', { name: fileName(view.question) }) : view.question;
      drawAnswer(view, addTurn(f.id, bubble), f.id);
    }
    if (!fs.conversationId) {
      const questions = views.filter((v) => v.kind === 'question');
      if (questions.length) fs.conversationId = questions[questions.length - 1].conversation_id;
    }
    fs.loaded = true;
    if (state.selected === f.id) {
      const box = $('.conversation');
      box.scrollTop = box.scrollHeight;
      $('.question').focus();
    }
  }

  async function ask() {
    const f = currentFolder();
    const box = $('.question');
    const question = box.value;
    box.value = '';
    if (!f || !question.trim()) return;
    const fs = folderState(f.id);
    const answer = addTurn(f.id, question);
    const waiting = element('p', 'waiting');
    answer.append(waiting);
    const started = Date.now();
    const tick = () => {
      const s = Math.floor((Date.now() - started) / 1000);
      waiting.textContent = t('answering', { time: Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0') });
    };
    tick();
    const clock = setInterval(tick, 1000);
    $('.ask-button').disabled = true;
    $('.conversation').scrollTop = $('.conversation').scrollHeight;
    try {
      const view = await invoke('deals_ask', { id: f.id, question, conversationId: fs.conversationId });
      fs.conversationId = view.conversation_id;
      drawAnswer(view, answer, f.id);
    } catch (code) {
      answer.replaceChildren(element('p', 'warning', t(ERRORS[code] || 'errFailed')));
    }
    clearInterval(clock);
    $('.ask-button').disabled = false;
    if (state.tab === 'sent') drawSent();
  }

  // ---- Sent log ---------------------------------------------------------------------

  async function drawSent() {
    const all = state.selected === 'sent';
    $('.sent-intro').textContent = t(all ? 'sentIntroAll' : 'sentIntro');
    let entries;
    try {
      entries = await invoke('deals_sent', { id: all ? null : state.selected });
    } catch (e) {
      console.error(e);
      return;
    }
    const list = $('.sent-list');
    list.replaceChildren();
    if (!entries.length) list.append(element('li', 'muted', t('sentEmpty')));
    const when = new Intl.DateTimeFormat(lang === 'zh' ? 'zh-CN' : 'en', { dateStyle: 'medium', timeStyle: 'short' });
    for (const e of entries) {
      const item = element('li', 'sent-entry');
      item.append(element('div', 'muted', when.format(new Date(e.sent_at * 1000))));
      item.append(element('div', 'sent-file', fileName(e.file) + ' · ' + e.locator));
      item.append(element('div', 'sent-question', e.question));
      const passage = element('details');
      const chars = Array.from(e.text);
      passage.append(element('summary', '', chars.length > 120 ? chars.slice(0, 120).join('') + '…' : e.text));
      passage.append(element('p', 'passage', e.text));
      item.append(passage);
      list.append(item);
    }
  }

  // ---- the side panel ------------------------------------------------------------------

  function drawCompanyForm(f, force) {
    const box = $('.company');
    if (!force && state.contextFolder === f.id && box.querySelector('input')) return;
    box.replaceChildren(element('div', 'label', t('counterparty')), element('p', 'muted', t('linkHint')));
    const input = element('input', 'company-search');
    input.type = 'search';
    input.placeholder = t('companySearch');
    const results = element('ul', 'company-results');
    input.addEventListener('input', () => {
      clearTimeout(state.searchTimer);
      state.searchTimer = setTimeout(async () => {
        const query = input.value.trim();
        const seq = ++state.searchSeq;
        if (!query) return results.replaceChildren();
        let answer;
        try {
          answer = await invoke('lookup_search', { query });
        } catch (e) {
          if (seq === state.searchSeq) results.replaceChildren(element('li', 'muted', t('searchFailed')));
          return;
        }
        if (seq !== state.searchSeq) return;
        const hits = (answer.companies || []).filter((h) => typeof h.link === 'string').slice(0, 6);
        results.replaceChildren();
        if (!hits.length) results.append(element('li', 'muted', t('noCompanies')));
        for (const hit of hits) {
          const words = window.vexaResults ? window.vexaResults.labels('companies', hit, lang)
            : { primary: hit.company_en || hit.name || hit.link, secondary: '' };
          const item = element('li');
          item.append(button('link-button', words.primary + (words.secondary ? ' · ' + words.secondary : ''), async () => {
            try {
              await invoke('deals_link_company', { id: f.id, name: words.primary, detail: words.secondary || '', link: hit.link });
            } catch (e) {
              console.error(e);
            }
            state.changingCompany = false;
            drawContext(f, true);
          }));
          results.append(item);
        }
      }, 250);
    });
    box.append(input, results);
    if (force) input.focus();
  }

  // Fetched on every redraw, and drawn again only when forced or when what it
  // shows has changed, so that a poll leaves the pane as the user has it.
  async function drawContext(f, force) {
    const seq = ++state.contextSeq;
    let context;
    try {
      context = await invoke('deals_context', { id: f.id });
    } catch (e) {
      console.error(e);
      return;
    }
    if (state.selected !== f.id || (seq !== state.contextSeq && !force)) return;
    const key = JSON.stringify([f.id, context, state.changingCompany]);
    if (!force && key === state.contextDrawn) return;
    state.contextDrawn = key;
    redrawIn($('.context-pane'), () => drawContextParts(f, context, force));
  }

  function drawContextParts(f, context, force) {
    const box = $('.company');
    if (context.company && !state.changingCompany) {
      const c = context.company;
      box.replaceChildren(element('div', 'label', t('counterparty')), element('div', 'company-name', c.name));
      if (c.detail) box.append(element('div', 'muted', c.detail));
      box.append(
        button('link-button', t('openInVexaSite'), () => invoke('deals_open_link', { url: c.link }).catch(console.error)),
        button('link-button', t('askAboutCompany'), () => {
          setTab('ask');
          $('.question').value = t('askAboutQuestion', { name: c.name });
          $('.question').focus();
        }),
        button('link-button', t('change'), () => {
          state.changingCompany = true;
          drawCompanyForm(f, true);
        }));
    } else {
      drawCompanyForm(f, force);
    }
    state.contextFolder = f.id;

    const events = $('.events');
    events.replaceChildren();
    if (!context.events.length) events.append(element('li', 'muted', t('historyEmpty')));
    const day = new Intl.DateTimeFormat(lang === 'zh' ? 'zh-CN' : 'en', { month: 'short', day: 'numeric' });
    for (const e of context.events) {
      const text = e.kind === 'file' ? t('eventFile', { file: fileName(e.text) })
        : e.kind === 'review' ? t('eventReview', { file: fileName(e.text) }) : t('eventQuestion', { text: e.text });
      const item = element('li');
      item.append(element('span', 'day', day.format(new Date(e.at * 1000))), element('span', '', text));
      events.append(item);
    }
    const outputs = $('.outputs');
    outputs.replaceChildren();
    if (!context.outputs.length) outputs.append(element('li', 'muted', t('outputsEmpty')));
    for (const o of context.outputs) {
      const item = element('li');
      item.append(button('link-button', fileName(o.path), () =>
        invoke('deals_open_file', { id: f.id, path: o.path }).catch(console.error)));
      outputs.append(item);
    }
  }

  // ---- views ------------------------------------------------------------------------------

  function setTab(tab) {
    state.tab = tab;
    for (const b of document.querySelectorAll('.tab')) b.classList.toggle('current', b.dataset.tab === tab);
    $('.ask-panel').hidden = tab !== 'ask';
    $('.sent-panel').hidden = tab !== 'sent';
    const f = currentFolder();
    if (tab === 'sent') drawSent();
    else if (f && !folderState(f.id).loaded) loadHistory(f);
  }

  function drawView(reload) {
    const f = currentFolder();
    const sent = state.selected === 'sent';
    $('.empty-view').hidden = Boolean(f || sent);
    $('.folder').hidden = !(f || sent);
    document.body.classList.toggle('sent-view', sent);
    if (sent) {
      $('.folder-name').textContent = t('sentAll');
      for (const s of ['.folder-path', '.folder-status']) $(s).textContent = '';
      if (reload) drawSent();
      return;
    }
    if (!f) return;
    $('.folder-name').textContent = f.name;
    $('.folder-path').textContent = f.path;
    $('.folder-status').textContent = statusLine(f);
    $('.auto-review').checked = f.auto_review;
    const remove = $('.remove');
    remove.textContent = t(state.armed === f.id ? 'removeArmed' : 'remove');
    remove.classList.toggle('armed', state.armed === f.id);
    drawFiles(f);
    drawContext(f, false);
    if (reload) {
      $('.conversation').replaceChildren(folderState(f.id).turns);
      setTab(state.tab);
    }
  }

  function select(selection) {
    if (selection !== state.selected) state.changingCompany = false;
    state.selected = selection;
    if (selection === 'sent') state.tab = 'sent';
    drawSide();
    drawView(true);
    if (window.vexaShell && window.vexaShell.setCurrentFolder) window.vexaShell.setCurrentFolder(currentFolder());
    const query = selection === 'sent' ? '?view=sent' : selection !== null ? '?folder=' + selection : '';
    history.replaceState(null, '', 'deals.html' + query);
  }

  async function fetchOverview() {
    let folders;
    try {
      folders = await invoke('deals_overview');
    } catch (e) {
      console.error(e);
      return false;
    }
    state.folders = folders;
    if (typeof state.selected === 'number' && !folders.some((f) => f.id === state.selected)) {
      select(folders.length ? folders[0].id : null);
    }
    for (const f of folders) {
      const fs = folderState(f.id);
      if (f.reviewing.length < fs.reviewing && fs.loaded) {
        fs.loaded = false;
        if (state.selected === f.id && state.tab === 'ask') loadHistory(f);
      }
      fs.reviewing = f.reviewing.length;
    }
    drawSide();
    drawView(false);
    return true;
  }

  async function poll() {
    if (document.visibilityState === 'visible') await fetchOverview();
    const reading = state.folders.some((f) => f.reading);
    setTimeout(poll, reading ? 1000 : 5000);
  }

  async function addFolder() {
    const error = $('.error-line');
    error.hidden = true;
    let id;
    try {
      id = await invoke('deals_add_folder');
    } catch (code) {
      error.textContent = t(code === 'too_broad' ? 'tooBroad' : 'addFailed');
      error.hidden = false;
      if (state.folders.length) showNotice(error.textContent);
      return;
    }
    if (id === null) return;
    state.tab = 'ask';
    await fetchOverview();
    if (window.vexaShell && window.vexaShell.refreshFolders) window.vexaShell.refreshFolders();
    select(id);
  }

  async function removeFolder() {
    const f = currentFolder();
    if (!f) return;
    if (state.armed !== f.id) {
      state.armed = f.id;
      showNotice(t('removeConfirm'));
      drawView(false);
      setTimeout(() => {
        if (state.armed === f.id) {
          state.armed = null;
          $('.notice').hidden = true;
          drawView(false);
        }
      }, 4000);
      return;
    }
    state.armed = null;
    try {
      await invoke('deals_remove_folder', { id: f.id });
    } catch (e) {
      console.error(e);
      return;
    }
    state.perFolder.delete(f.id);
    state.selected = null;
    await fetchOverview();
    if (window.vexaShell && window.vexaShell.refreshFolders) window.vexaShell.refreshFolders();
    select(state.folders.length ? state.folders[0].id : null);
  }

  // ---- dropped files -------------------------------------------------------------------------

  window.vexaDrag = (over) => {
    const f = currentFolder();
    $('.drop-text').textContent = f ? t('dropHere', { name: f.name }) : t('dropPickFolder');
    $('.drop-overlay').hidden = !over;
  };
  window.vexaDropped = async (count) => {
    $('.drop-overlay').hidden = true;
    const f = currentFolder();
    if (!f) return showNotice(t('dropPickFolder'));
    try {
      const result = await invoke('deals_take_dropped', { id: f.id });
      if (!result.copied.length || !count) return showNotice(t('dropNothing'));
      showNotice(t('dropAdded', { name: f.name, files: result.copied.join(', ') }));
      fetchOverview();
    } catch (e) {
      showNotice(t('dropNothing'));
    }
  };

  // ---- start ------------------------------------------------------------------------------------

  function applyTexts() {
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
    document.title = t('title');
    for (const node of document.querySelectorAll('[data-text]')) node.textContent = t(node.dataset.text);
    $('.question').placeholder = t('askPlaceholder');
  }

  async function start() {
    applyTexts();
    const params = new URLSearchParams(location.search);
    const wanted = /^\d+$/.test(params.get('folder') || '') ? Number(params.get('folder')) : null;
    for (const b of document.querySelectorAll('[data-action="add"]')) b.addEventListener('click', addFolder);
    for (const b of document.querySelectorAll('[data-action="sent-all"]')) b.addEventListener('click', () => select('sent'));
    $('[data-action="open-folder"]').addEventListener('click', () =>
      invoke('deals_show_folder', { id: state.selected }).catch(console.error));
    $('[data-action="remove"]').addEventListener('click', removeFolder);
    $('[data-action="new-chat"]').addEventListener('click', () => {
      const f = currentFolder();
      if (!f) return;
      const fs = folderState(f.id);
      fs.conversationId = null;
      if (fs.turns.children.length) fs.turns.append(element('div', 'divider', t('newChat')));
    });
    $('.auto-review').addEventListener('change', async (event) => {
      try {
        await invoke('deals_set_auto_review', { id: state.selected, on: event.target.checked });
      } catch (e) {
        console.error(e);
      }
      fetchOverview();
    });
    $('.show-other').addEventListener('change', () => currentFolder() && drawFiles(currentFolder()));
    for (const b of document.querySelectorAll('.tab')) b.addEventListener('click', () => setTab(b.dataset.tab));
    $('.ask-form').addEventListener('submit', (event) => {
      event.preventDefault();
      ask();
    });
    $('.question').addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
        event.preventDefault();
        ask();
      }
    });
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') fetchOverview();
    });

    if (window.vexaShell && window.vexaShell.mount)
      await window.vexaShell.mount(wanted !== null ? 'folder-' + wanted : 'deals');
    await fetchOverview();
    let selection = state.folders.length ? state.folders[0].id : null;
    if (params.get('view') === 'sent') selection = 'sent';
    else if (wanted !== null && state.folders.some((f) => f.id === wanted)) selection = wanted;
    select(selection);
    if (params.get('ask') && typeof state.selected === 'number') {
      setTab('ask');
      $('.question').value = params.get('ask');
      $('.question').focus();
    }
    setTimeout(poll, state.folders.some((f) => f.reading) ? 1000 : 5000);
  }

  start();
})();
