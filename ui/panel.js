// The menu-bar panel: whether VEXA is connected, what is running, the reports
// finished in the last day and the next meeting, with buttons for the look-up
// panel and the palette and links to three screens and Quit. It uses the shell
// script only for its language and platform; the sidebar is never mounted here.
// The program calls window.vexaPanel.refresh() each time it shows the panel.
'use strict';

(() => {
  const TEXT = {
    en: {
      connected: 'Connected · {site}',
      notSignedIn: 'Not signed in',
      signIn: 'Sign in',
      lookup: 'Look up',
      ask: 'Ask VEXA',
      running: 'Running',
      ready: 'Ready',
      nextMeeting: 'Next meeting',
      nothingRunning: 'Nothing running.',
      nothingReady: 'Nothing new in the last day.',
      readingFolder: 'Reading {name}',
      open: 'Open',
      answer: 'Answer',
      needsYou: 'Needs you',
      briefReady: 'Brief ready',
      preparing: 'Brief being prepared',
      later: 'Brief about 2 hours before',
      meetingWith: 'Meeting with {domains}',
      openVexa: 'Open VEXA',
      dealFolders: 'Deal folders',
      settings: 'Settings',
      quit: 'Quit VEXA',
    },
    zh: {
      connected: '已连接 · {site}',
      notSignedIn: '未登录',
      signIn: '登录',
      lookup: '速查',
      ask: '询问 VEXA',
      running: '进行中',
      ready: '已完成',
      nextMeeting: '下一场会议',
      nothingRunning: '没有进行中的任务。',
      nothingReady: '过去一天没有新完成的内容。',
      readingFolder: '正在读取 {name}',
      open: '打开',
      answer: '处理',
      needsYou: '待处理',
      briefReady: '简报已就绪',
      preparing: '简报准备中',
      later: '会前约 2 小时生成',
      meetingWith: '与 {domains} 的会议',
      openVexa: '打开 VEXA',
      dealFolders: '交易文件夹',
      settings: '设置',
      quit: '退出 VEXA',
    },
  };

  const DAY_MS = 86400000;
  const READY_MAX = 4;
  const MEETING_STATUSES = ['brief', 'preparing', 'later'];
  const MEETING_TEXT = { brief: 'briefReady', preparing: 'preparing', later: 'later' };

  const shell = window.vexaShell;
  const language = shell.language;
  const text = TEXT[language];
  const locale = language === 'zh' ? 'zh-CN' : 'en';
  const { element, fill } = shell;

  function invoke(command, args) {
    return window.vexa.invoke(command, args || {});
  }

  // Answers of an earlier refresh that come after a later one has started are dropped.
  const generation = { account: 0, work: 0, meeting: 0 };

  // A row: dot, title cut to one line, optional second line and action.
  function row({ dot, title, sub, action }) {
    const item = element('div', 'panel-item');
    item.append(element('span', `dot ${dot}`));
    const words = element('div', 'row-words');
    words.append(element('span', 'row-title', title));
    if (sub !== undefined && sub !== null && sub !== '') words.append(element('span', 'row-sub', sub));
    item.append(words);
    if (action) {
      const button = element('button', 'row-action', action.label);
      button.type = 'button';
      button.addEventListener('click', action.run);
      item.append(button);
    }
    return item;
  }

  function fillList(list, rows, emptyKey) {
    list.replaceChildren(...(rows.length ? rows : [element('p', 'panel-empty', text[emptyKey])]));
  }

  // ---- account ----
  async function refreshAccount() {
    const mine = ++generation.account;
    const line = document.querySelector('.panel-connection');
    const signIn = document.querySelector('.panel-sign-in');
    let site = null;
    let failure = null;
    try {
      await invoke('app_account');
      const state = await invoke('app_state');
      site = state && typeof state.site === 'string' ? state.site : null;
    } catch (err) {
      // The bridge rejects with the command's failure text.
      failure = String(err);
    }
    if (mine !== generation.account) return;
    if (failure === null) {
      line.textContent = fill(text.connected, { site: site || 'VEXA' });
      line.className = 'panel-connection is-ok';
      signIn.hidden = true;
    } else {
      line.textContent = text.notSignedIn;
      line.className = 'panel-connection';
      signIn.hidden = failure !== 'signed_out';
    }
  }

  // ---- running and ready ----
  async function listOf(command) {
    try {
      const answer = await invoke(command);
      return Array.isArray(answer) ? answer : [];
    } catch (err) {
      console.error(`${command} failed`, err);
      return [];
    }
  }

  function openReport(report) {
    return { label: null, run: () => invoke('app_open_report', { taskId: report.task_id }).catch(() => {}) };
  }

  function runningRows(reports, folders) {
    const rows = [];
    for (const r of reports) {
      if (r && r.phase === 'running') rows.push(row({ dot: 'dot-info', title: r.title, sub: r.kind }));
    }
    for (const f of folders) {
      const reading = f && f.reading;
      if (reading && reading.total > 0) {
        rows.push(row({ dot: 'dot-info', title: fill(text.readingFolder, { name: f.name }), sub: `${reading.done}/${reading.total}` }));
      }
    }
    return rows;
  }

  function readyRows(reports, now) {
    const recent = reports.filter(
      (r) => r && (r.phase === 'ready' || r.phase === 'attention') && typeof r.at === 'number' && now - r.at < DAY_MS,
    );
    return recent.slice(0, READY_MAX).map((r) => {
      const action = openReport(r);
      if (r.phase === 'attention') {
        action.label = text.answer;
        return row({ dot: 'dot-warn', title: r.title, sub: text.needsYou, action });
      }
      action.label = text.open;
      return row({ dot: 'dot-ok', title: r.title, sub: r.saved || r.kind, action });
    });
  }

  async function refreshWork() {
    const mine = ++generation.work;
    const [reports, folders] = await Promise.all([listOf('app_reports'), listOf('deals_overview')]);
    if (mine !== generation.work) return;
    fillList(document.querySelector('.running-list'), runningRows(reports, folders), 'nothingRunning');
    fillList(document.querySelector('.ready-list'), readyRows(reports, Date.now()), 'nothingReady');
  }

  // ---- next meeting ----
  function meetingRow(m) {
    const when = new Date(m.starts_at).toLocaleString(locale, { weekday: 'short', hour: '2-digit', minute: '2-digit' });
    const domains = Array.isArray(m.domains) ? m.domains.join(', ') : '';
    const who = m.company ? m.company : fill(text.meetingWith, { domains });
    const brief = typeof m.brief === 'string' && m.brief !== '' ? m.brief : null;
    const action = brief
      ? { label: text.open, run: () => invoke('app_open_meeting_brief', { name: brief }).catch(() => {}) }
      : null;
    return row({ dot: brief ? 'dot-ok' : 'dot-info', title: `${when} · ${who}`, sub: text[MEETING_TEXT[m.status]], action });
  }

  async function refreshMeeting() {
    const mine = ++generation.meeting;
    let answer = null;
    try {
      answer = await invoke('app_meetings');
    } catch (err) {
      answer = null;
    }
    if (mine !== generation.meeting) return;
    const section = document.querySelector('.meeting-section');
    const meetings = answer && Array.isArray(answer.meetings) ? answer.meetings : [];
    const next = meetings.find((m) => m && MEETING_STATUSES.includes(m.status));
    if (!answer || answer.on !== true || !next) {
      section.hidden = true;
      return;
    }
    document.querySelector('.meeting-list').replaceChildren(meetingRow(next));
    section.hidden = false;
  }

  function refresh() {
    refreshAccount();
    refreshWork();
    refreshMeeting();
  }

  // ---- texts and buttons ----
  function labelWithKeys(button, key, keys) {
    button.replaceChildren(document.createTextNode(`${text[key]} `), element('span', 'kbd-inline', keys));
  }

  function fillTexts() {
    document.documentElement.lang = locale;
    for (const el of document.querySelectorAll('[data-text]')) {
      const value = text[el.dataset.text];
      if (value !== undefined) el.textContent = value;
    }
    labelWithKeys(document.querySelector('.panel-lookup'), 'lookup', shell.isMac ? '⌥⇧B' : 'Alt+Shift+B');
    labelWithKeys(document.querySelector('.panel-ask'), 'ask', shell.isMac ? '⌘K' : 'Ctrl+K');
  }

  // The answers of these commands are not looked at.
  function wire(selector, command, args) {
    for (const el of document.querySelectorAll(selector)) {
      el.addEventListener('click', () => invoke(command, typeof args === 'function' ? args(el) : args).catch(() => {}));
    }
  }

  fillTexts();
  wire('.panel-lookup', 'app_open_lookup');
  wire('.panel-ask', 'app_open_palette');
  wire('.panel-sign-in', 'app_sign_in');
  wire('.panel-link[data-page]', 'app_show_screen', (el) => ({ page: el.dataset.page, folder: null }));
  wire('.panel-link.quit', 'app_quit');
  window.vexaPanel = { refresh };
  refresh();
})();
