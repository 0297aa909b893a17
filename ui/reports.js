// The reports screen: the user's reports on the service, filtered by phase and
// grouped by day, drawn at once from the view cache and reloaded every 20 s
// while the page is visible.
'use strict';

(function () {
  const TEXT = {
    en: {
      title: 'Reports',
      all: 'All',
      running: 'Running',
      attention: 'Needs attention',
      ready: 'Ready',
      openFolder: 'Open reports folder',
      startReport: 'Start a report',
      startPrompt: 'Write a report on ',
      signInTitle: 'Sign in to VEXA',
      signInBody: 'Your reports appear here once you are signed in.',
      signIn: 'Sign in',
      statusRunning: 'Running',
      statusAttention: 'Needs attention',
      statusStopped: 'Stopped',
      savedAs: 'Saved as {file}',
      today: 'Today',
      yesterday: 'Yesterday',
      loading: 'Loading your reports…',
      empty: 'No reports here yet.',
      failed: "Your reports couldn't load. They will be tried again shortly.",
      note: 'Finished Word, PowerPoint and Excel files are saved into your reports folder, so they open straight in Office.',
    },
    zh: {
      title: '报告',
      all: '全部',
      running: '进行中',
      attention: '需处理',
      ready: '已完成',
      openFolder: '打开报告文件夹',
      startReport: '新建报告',
      startPrompt: '请写一份报告：',
      signInTitle: '登录 VEXA',
      signInBody: '登录后，您的报告会显示在这里。',
      signIn: '登录',
      statusRunning: '进行中',
      statusAttention: '需处理',
      statusStopped: '已停止',
      savedAs: '已保存为 {file}',
      today: '今天',
      yesterday: '昨天',
      loading: '正在加载报告…',
      empty: '这里还没有报告。',
      failed: '报告暂时无法加载，稍后会重试。',
      note: '完成的 Word、PowerPoint 和 Excel 文件会保存到报告文件夹，可直接用 Office 打开。',
    },
  };

  // How each phase shows: its tag (none for ready) and the tone of its icon.
  const PHASES = {
    running: { tag: 'statusRunning', chip: 'chip-info', tone: 'info' },
    attention: { tag: 'statusAttention', chip: 'chip-warn', tone: 'warn' },
    ready: { tag: null, chip: null, tone: 'ok' },
    stopped: { tag: 'statusStopped', chip: 'chip-gray', tone: 'gray' },
  };
  const FILTERS = ['all', 'running', 'attention', 'ready'];
  const POLL_MS = 20000;
  const DAY_MS = 86400000;

  const shell = window.vexaShell;
  const lang = shell.language === 'zh' ? 'zh' : 'en';
  const text = TEXT[lang];
  const locale = lang === 'zh' ? 'zh-CN' : 'en';

  let reports = shell.recall('reports');
  if (!Array.isArray(reports)) reports = null;
  let failed = false;
  let filter = 'all';
  let signedOut = !!shell.shared.signedOut;

  const $ = (id) => document.getElementById(id);

  function presentation(phase) {
    return PHASES[phase] || PHASES.stopped;
  }

  function localMidnight(ms) {
    const d = new Date(ms);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  }

  // The heading of the day a report belongs to, counted in local days.
  function dayHeading(at, now) {
    const days = Math.round((localMidnight(now) - localMidnight(at)) / DAY_MS);
    if (days <= 0) return text.today;
    if (days === 1) return text.yesterday;
    const date = new Date(at);
    if (days <= 6) return date.toLocaleDateString(locale, { weekday: 'long' });
    if (date.getFullYear() === new Date(now).getFullYear()) {
      return date.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
    }
    return date.toLocaleDateString(locale, { dateStyle: 'medium' });
  }

  function row(report) {
    const look = presentation(report.phase);
    const item = shell.element('a', 'row report-row');
    item.href = 'report.html?task=' + encodeURIComponent(report.task_id);
    item.dataset.task = report.task_id;
    item.appendChild(shell.element('span', 'report-icon tone-' + look.tone));

    const body = shell.element('span', 'row-body');
    const head = shell.element('span', 'row-title');
    head.appendChild(shell.element('span', 'title-text', report.title));
    if (look.tag) head.appendChild(shell.element('span', 'status-chip ' + look.chip, text[look.tag]));
    body.appendChild(head);
    const details = [];
    if (report.kind) details.push(report.kind);
    if (report.saved) details.push(shell.fill(text.savedAs, { file: report.saved }));
    if (details.length) body.appendChild(shell.element('span', 'row-sub', details.join(' · ')));
    item.appendChild(body);

    if (typeof report.at === 'number') {
      const time = new Date(report.at).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
      item.appendChild(shell.element('span', 'row-time', time));
    }
    item.appendChild(shell.element('span', 'chevron', '›'));
    return item;
  }

  function drawFilters() {
    for (const button of document.querySelectorAll('[data-filter]')) {
      const key = button.dataset.filter;
      let label = text[key];
      if (reports) {
        const count = key === 'all' ? reports.length : reports.filter((r) => r.phase === key).length;
        label += ' ' + count;
      }
      button.textContent = label;
      button.classList.toggle('is-active', key === filter);
      button.setAttribute('aria-selected', key === filter ? 'true' : 'false');
    }
  }

  function drawList() {
    const list = $('list');
    list.replaceChildren();
    if (!reports) {
      list.appendChild(shell.element('p', 'list-note', failed ? text.failed : text.loading));
      return;
    }
    const shown = filter === 'all' ? reports : reports.filter((r) => r.phase === filter);
    if (!shown.length) {
      list.appendChild(shell.element('p', 'list-note', text.empty));
      return;
    }
    const now = Date.now();
    let lastHeading = null;
    for (const report of shown) {
      if (typeof report.at === 'number') {
        const heading = dayHeading(report.at, now);
        if (heading !== lastHeading) list.appendChild(shell.element('h2', 'list-day', heading));
        lastHeading = heading;
      }
      list.appendChild(row(report));
    }
  }

  function draw() {
    $('sign-in').hidden = !shell.shared.signedOut;
    drawFilters();
    drawList();
  }

  async function load() {
    try {
      const answer = await shell.invoke('app_reports');
      reports = Array.isArray(answer) ? answer : [];
      shell.remember('reports', reports);
      failed = false;
    } catch (code) {
      if (code === 'signed_out' || code === 'no_region') {
        // The last account's reports are neither shown nor kept.
        reports = [];
        failed = false;
        shell.remember('reports', null);
      } else {
        failed = true;
      }
    }
    draw();
  }

  function start() {
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
    document.title = 'VEXA · ' + text.title;
    for (const el of document.querySelectorAll('[data-text]')) el.textContent = text[el.dataset.text];
    $('start-report').href = 'chat.html?ask=' + encodeURIComponent(text.startPrompt);
    draw();

    for (const button of document.querySelectorAll('[data-filter]')) {
      button.addEventListener('click', () => {
        filter = FILTERS.includes(button.dataset.filter) ? button.dataset.filter : 'all';
        draw();
      });
    }
    $('open-folder').addEventListener('click', () => {
      shell.invoke('app_open_reports_folder').catch((e) => console.error(e));
    });
    $('sign-in-button').addEventListener('click', () => shell.signIn());
    shell.onChange(() => {
      const now = !!shell.shared.signedOut;
      const signedIn = signedOut && !now;
      signedOut = now;
      if (signedIn) load();
      else draw();
    });

    Promise.resolve(shell.mount('reports'))
      .catch((e) => console.error(e))
      .then(load);
    setInterval(() => {
      if (document.visibilityState === 'visible') load();
    }, POLL_MS);
  }

  start();
})();
