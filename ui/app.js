// The Today screen: what needs the user now, what is running, the recent
// reports, the morning brief, the meeting briefs and the deal folders. It only
// reads and links; it draws at once from the view cache, then refreshes each
// source on its own while the page is visible.
'use strict';

(function () {
  const TEXT = {
    en: {
      title: 'Today',
      searchHint: 'Search deals, files and companies',
      signInTitle: 'Sign in to VEXA',
      signInBody: 'Your reports, brief and searches of VEXA appear once you are signed in.',
      signIn: 'Sign in',
      notSignedIn: 'Not signed in',
      morning: 'Good morning',
      afternoon: 'Good afternoon',
      evening: 'Good evening',
      greetingName: '{greeting}, {name}',
      heroCalm: 'Nothing needs you right now.',
      heroNeedsOne: 'One thing needs you.',
      heroNeedsMany: '{n} things need you.',
      heroRunning: '{n} running in the background.',
      needsTitle: 'Needs you',
      runningTitle: 'Running',
      recentTitle: 'Recent reports',
      allReports: 'All reports',
      recentEmpty: 'Reports you start in VEXA show up here.',
      startReport: 'Start a report',
      startPrompt: 'Write a report on ',
      reportReady: 'Report ready: {title}',
      reportSaved: 'Saved as {file}',
      reportOnVexa: 'Ready in VEXA',
      reportAttention: 'A report needs your attention',
      reportRunning: 'Writing the report',
      running: 'Running',
      open: 'Open',
      meetingBrief: 'Meeting brief: {name}',
      meetingBriefSaved: 'Saved in Meeting briefs',
      openBrief: 'Open brief',
      folderMissing: 'Folder not found: {name}',
      folderMissingBody: "It was moved, renamed or is on a drive that isn't connected.",
      reading: 'Reading {name}',
      readingProgress: '{done} of {total} files',
      onThisComputer: 'On this computer',
      reviewing: 'Reviewing {name}',
      deckReview: 'First look',
      briefTitle: 'Morning brief',
      briefLoading: 'Loading the brief…',
      briefSignedOut: 'Sign in to see your brief.',
      briefFailed: "The brief couldn't load. It will try again later.",
      briefNothing: 'Nothing new since yesterday.',
      briefCounts: '{deals} deal updates · {signals} new signals · {catalysts} catalysts this week',
      briefOpen: 'Open the brief',
      meetingsTitle: 'Meeting briefs',
      meetingsOff: "Get a short brief before meetings with outside companies VEXA knows. Only the company's email domain and the meeting time are sent.",
      meetingsTurnOn: 'Turn on meeting prep',
      meetingsEmpty: 'No briefs yet. They are written about an hour before meetings with outside companies VEXA knows.',
      foldersTitle: 'Deal folders',
      foldersEmpty: 'Add a folder of deal documents; VEXA reads it on this computer and answers questions from it.',
      addFolder: 'Add deal folder',
      folderFiles: '{read} of {files} files read',
      newFiles: 'reading',
    },
    zh: {
      title: '今日',
      searchHint: '搜索交易、文件和公司',
      signInTitle: '登录 VEXA',
      signInBody: '登录后，您的报告、晨报和 VEXA 搜索会显示在这里。',
      signIn: '登录',
      notSignedIn: '未登录',
      morning: '早上好',
      afternoon: '下午好',
      evening: '晚上好',
      greetingName: '{greeting}，{name}',
      heroCalm: '目前没有需要处理的事项。',
      heroNeedsOne: '有 1 项需要处理。',
      heroNeedsMany: '有 {n} 项需要处理。',
      heroRunning: '{n} 项正在后台进行。',
      needsTitle: '待处理',
      runningTitle: '进行中',
      recentTitle: '最近的报告',
      allReports: '全部报告',
      recentEmpty: '您在 VEXA 中生成的报告会显示在这里。',
      startReport: '新建报告',
      startPrompt: '请写一份报告：',
      reportReady: '报告已完成：{title}',
      reportSaved: '已保存为 {file}',
      reportOnVexa: '可在 VEXA 中查看',
      reportAttention: '有报告需要您处理',
      reportRunning: '正在撰写报告',
      running: '进行中',
      open: '打开',
      meetingBrief: '会议简报：{name}',
      meetingBriefSaved: '已保存到会议简报文件夹',
      openBrief: '打开简报',
      folderMissing: '找不到文件夹：{name}',
      folderMissingBody: '文件夹已被移动、重命名，或所在磁盘未连接。',
      reading: '正在读取 {name}',
      readingProgress: '{done}/{total} 个文件',
      onThisComputer: '在本机',
      reviewing: '正在初评 {name}',
      deckReview: '初评',
      briefTitle: '晨报',
      briefLoading: '正在加载晨报…',
      briefSignedOut: '登录后查看晨报。',
      briefFailed: '晨报暂时无法加载，稍后会重试。',
      briefNothing: '自昨天以来没有新内容。',
      briefCounts: '{deals} 条交易动态 · {signals} 条新信号 · 本周 {catalysts} 个催化剂',
      briefOpen: '查看晨报',
      meetingsTitle: '会议简报',
      meetingsOff: '与 VEXA 收录的外部公司开会前，自动生成一份简报。只发送对方的邮箱域名和会议时间。',
      meetingsTurnOn: '开启会议准备',
      meetingsEmpty: '还没有简报。与 VEXA 收录的外部公司开会前约一小时会自动生成。',
      foldersTitle: '交易文件夹',
      foldersEmpty: '添加一个交易文件夹；VEXA 在本机读取其中的文件，并据此回答问题。',
      addFolder: '添加交易文件夹',
      folderFiles: '已读取 {read}/{files} 个文件',
      newFiles: '读取中',
    },
  };

  const DAY_MS = 86400000;
  const READY_NEEDS_MS = DAY_MS;
  const ATTENTION_NEEDS_MS = 3 * DAY_MS;
  const RECENT_SHOWN = 6;
  const FOLDERS_POLL_MS = 5000;
  const REPORTS_POLL_MS = 30000;
  const BRIEFS_POLL_MS = 60000;
  const STATE_RECHECKS_MS = [3000, 10000, 30000];

  const shell = window.vexaShell;
  const lang = shell.language === 'zh' ? 'zh' : 'en';
  const text = TEXT[lang];
  const locale = lang === 'zh' ? 'zh-CN' : 'en';
  const shared = shell.shared;

  const cachedReports = shell.recall('reports');
  let reports = Array.isArray(cachedReports) ? cachedReports : [];
  let briefs = [];
  let brief = null;
  let briefFailed = false;
  let needsIds = new Set();
  let needsCount = 0;
  let runningCount = 0;
  let wasSignedOut = !!shared.signedOut;

  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, content) => shell.element(tag, cls, content);

  function visible() {
    return document.visibilityState === 'visible';
  }

  function reportLink(id) {
    return 'report.html?task=' + encodeURIComponent(id);
  }

  function withoutDocx(name) {
    return String(name || '').replace(/\.docx$/i, '');
  }

  function openMeetingBrief(name) {
    shell.invoke('app_open_meeting_brief', { name }).catch((e) => console.error('app_open_meeting_brief failed', e));
  }

  // One row: a tone dot, a title and a sub-line, then chips or a button.
  function row({ tone, title, sub, href, chip, chipClass, button }) {
    const item = el(href ? 'a' : 'div', 'today-row');
    if (href) item.href = href;
    item.appendChild(el('span', 'tone tone-' + (tone || 'gray')));
    const body = el('span', 'row-body');
    body.appendChild(el('span', 'row-title', title));
    if (sub) body.appendChild(el('span', 'row-sub', sub));
    item.appendChild(body);
    if (chip) item.appendChild(el('span', 'status-chip ' + (chipClass || 'chip-gray'), chip));
    if (button) {
      const b = el(button.href ? 'a' : 'button', 'btn' + (button.warn ? ' warn' : ''), button.label);
      if (button.href) b.href = button.href;
      else {
        b.type = 'button';
        b.addEventListener('click', button.run);
      }
      item.appendChild(b);
    }
    return item;
  }

  // ---- Needs you --------------------------------------------------------------------------

  function drawNeeds() {
    const now = Date.now();
    const rows = [];
    needsIds = new Set();
    for (const r of reports) {
      if (!r || typeof r.at !== 'number') continue;
      const age = now - r.at;
      if (r.phase === 'attention' && age < ATTENTION_NEEDS_MS) {
        needsIds.add(r.task_id);
        rows.push(row({
          tone: 'warn',
          title: text.reportAttention,
          sub: [r.title, r.kind].filter((s) => s).join(' · '),
          button: { label: text.open, href: reportLink(r.task_id), warn: true },
        }));
      } else if (r.phase === 'ready' && age < READY_NEEDS_MS) {
        needsIds.add(r.task_id);
        const sub = r.saved ? shell.fill(text.reportSaved, { file: r.saved }) : r.kind || text.reportOnVexa;
        rows.push(row({
          tone: 'ok',
          title: shell.fill(text.reportReady, { title: r.title }),
          sub,
          button: { label: text.open, href: reportLink(r.task_id) },
        }));
      }
    }
    for (const b of briefs) {
      if (!b || typeof b.modified !== 'number' || now - b.modified >= DAY_MS) continue;
      rows.push(row({
        tone: 'info',
        title: shell.fill(text.meetingBrief, { name: withoutDocx(b.name) }),
        sub: text.meetingBriefSaved,
        button: { label: text.openBrief, run: () => openMeetingBrief(b.name) },
      }));
    }
    for (const f of shared.folders) {
      if (!f || f.present !== false) continue;
      rows.push(row({
        tone: 'warn',
        title: shell.fill(text.folderMissing, { name: f.name }),
        sub: text.folderMissingBody,
        button: { label: text.open, href: 'deals.html?folder=' + f.id },
      }));
    }
    needsCount = rows.length;
    $('needs-count').textContent = String(rows.length);
    $('needs-rows').replaceChildren(...rows);
    $('needs').hidden = rows.length === 0;
  }

  // ---- Running ----------------------------------------------------------------------------

  function drawRunning() {
    const rows = [];
    for (const r of reports) {
      if (r && r.phase === 'running') {
        rows.push(row({ tone: 'info', title: r.title, sub: r.kind, href: reportLink(r.task_id), chip: text.running, chipClass: 'chip-info' }));
      }
    }
    for (const f of shared.folders) {
      if (!f) continue;
      const reading = f.reading;
      if (reading && reading.total > 0) {
        const done = Math.min(reading.done + 1, reading.total);
        rows.push(row({
          tone: 'info',
          title: shell.fill(text.reading, { name: f.name }),
          sub: text.onThisComputer,
          href: 'deals.html?folder=' + f.id,
          chip: shell.fill(text.readingProgress, { done, total: reading.total }),
          chipClass: 'chip-info',
        }));
      }
      for (const deck of Array.isArray(f.reviewing) ? f.reviewing : []) {
        rows.push(row({
          tone: 'info',
          title: shell.fill(text.reviewing, { name: shell.fileName(deck) }),
          sub: f.name,
          href: 'deals.html?folder=' + f.id,
          chip: text.deckReview,
          chipClass: 'chip-info',
        }));
      }
    }
    runningCount = rows.length;
    $('running-rows').replaceChildren(...rows);
    $('running').hidden = rows.length === 0;
  }

  // ---- Greeting ---------------------------------------------------------------------------

  function drawHero() {
    const hour = new Date().getHours();
    const greeting = hour < 12 ? text.morning : hour < 18 ? text.afternoon : text.evening;
    const name = shared.account && typeof shared.account.name === 'string' ? shared.account.name.trim() : '';
    $('greeting').textContent = name && !name.includes('@') ? shell.fill(text.greetingName, { greeting, name }) : greeting;
    let line = needsCount === 0 ? text.heroCalm : needsCount === 1 ? text.heroNeedsOne : shell.fill(text.heroNeedsMany, { n: needsCount });
    if (runningCount > 0) line += ' ' + shell.fill(text.heroRunning, { n: runningCount });
    $('hero-line').textContent = line;
  }

  // ---- Recent reports ---------------------------------------------------------------------

  function drawRecent() {
    const shown = reports.filter((r) => r && r.phase !== 'running' && !needsIds.has(r.task_id)).slice(0, RECENT_SHOWN);
    const rows = shown.map((r) => {
      const item = row({
        tone: r.phase === 'attention' ? 'warn' : 'ok',
        title: r.title,
        sub: r.kind,
        href: reportLink(r.task_id),
      });
      if (typeof r.at === 'number') {
        item.appendChild(el('span', 'row-time', new Date(r.at).toLocaleDateString(locale, { month: 'short', day: 'numeric' })));
      }
      return item;
    });
    if (!rows.length) {
      rows.push(el('p', 'list-note', text.recentEmpty));
      const start = el('a', 'btn', text.startReport);
      start.href = 'chat.html?ask=' + encodeURIComponent(text.startPrompt);
      rows.push(start);
    }
    $('recent-rows').replaceChildren(...rows);
    $('all-reports').hidden = shown.length === 0;
  }

  // ---- Morning brief ----------------------------------------------------------------------

  function drawBrief() {
    const body = $('brief-body');
    body.replaceChildren();
    $('brief-open').hidden = !!shared.signedOut;
    if (shared.signedOut) {
      body.appendChild(el('p', 'list-note', text.briefSignedOut));
      const a = el('a', 'btn', text.signIn);
      a.href = '#';
      a.addEventListener('click', (e) => {
        e.preventDefault();
        shell.signIn();
      });
      body.appendChild(a);
      return;
    }
    if (briefFailed) {
      body.appendChild(el('p', 'list-note', text.briefFailed));
      return;
    }
    if (!brief) {
      body.appendChild(el('p', 'list-note', text.briefLoading));
      return;
    }
    const counts = brief.counts || {};
    const items = Array.isArray(brief.items) ? brief.items : [];
    const deals = counts.pipeline_changes || 0;
    const signals = counts.recent_signals || 0;
    const catalysts = counts.watched_catalysts || 0;
    if (!deals && !signals && !catalysts && !items.length) {
      body.appendChild(el('p', 'list-note', text.briefNothing));
      return;
    }
    body.appendChild(el('p', 'brief-counts', shell.fill(text.briefCounts, { deals, signals, catalysts })));
    const list = el('ul', 'brief-items');
    for (const item of items) {
      const li = el('li');
      li.appendChild(el('span', 'tone tone-' + (['deal', 'catalyst', 'signal'].includes(item.kind) ? item.kind : 'gray')));
      li.appendChild(el('span', null, item.detail ? item.title + ' · ' + item.detail : item.title));
      list.appendChild(li);
    }
    body.appendChild(list);
  }

  // ---- Meeting briefs ---------------------------------------------------------------------

  function turnOnMeetingPrep() {
    shell.invoke('app_set_meeting_prep', { on: true })
      .catch((e) => console.error('app_set_meeting_prep failed', e))
      .then(() => {
        for (const delay of STATE_RECHECKS_MS) {
          setTimeout(async () => {
            try {
              shared.state = await shell.invoke('app_state');
              shell.remember('state', shared.state);
            } catch (e) {
              console.error('app_state failed', e);
            }
            drawMeetings();
          }, delay);
        }
      });
  }

  function drawMeetings() {
    const state = shared.state || {};
    const card = $('meetings');
    card.hidden = !state.meeting_prep_available;
    const rows = [];
    if (!state.meeting_prep_on) {
      rows.push(el('p', 'list-note', text.meetingsOff));
      const b = el('button', 'btn', text.meetingsTurnOn);
      b.type = 'button';
      b.addEventListener('click', turnOnMeetingPrep);
      rows.push(b);
    } else if (!briefs.length) {
      rows.push(el('p', 'list-note', text.meetingsEmpty));
    } else {
      for (const b of briefs) {
        const when = typeof b.modified === 'number'
          ? new Date(b.modified).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' })
          : '';
        rows.push(row({
          tone: 'info',
          title: withoutDocx(b.name),
          sub: when,
          button: { label: text.open, run: () => openMeetingBrief(b.name) },
        }));
      }
    }
    $('meetings-rows').replaceChildren(...rows);
  }

  // ---- Deal folders -----------------------------------------------------------------------

  function drawFolders() {
    const rows = [];
    if (!shared.folders.length) {
      rows.push(el('p', 'list-note', text.foldersEmpty));
      const b = el('button', 'btn', text.addFolder);
      b.type = 'button';
      b.addEventListener('click', () => shell.addFolder());
      rows.push(b);
    }
    for (const f of shared.folders) {
      if (!f) continue;
      const counts = f.counts || {};
      rows.push(row({
        tone: f.present === false ? 'warn' : 'ok',
        title: f.name,
        sub: shell.fill(text.folderFiles, { read: counts.read ?? 0, files: counts.files ?? 0 }),
        href: 'deals.html?folder=' + f.id,
        chip: f.reading ? text.newFiles : '',
        chipClass: 'chip-info',
      }));
    }
    $('folders-rows').replaceChildren(...rows);
  }

  // ---- Drawing and loading ----------------------------------------------------------------

  function drawConnection() {
    $('sign-in').hidden = !shared.signedOut;
    $('signed-out-chip').hidden = !shared.signedOut;
  }

  function drawAll() {
    drawConnection();
    drawNeeds();
    drawRunning();
    drawHero();
    drawRecent();
    drawBrief();
    drawMeetings();
    drawFolders();
  }

  async function loadReports() {
    try {
      const answer = await shell.invoke('app_reports');
      reports = Array.isArray(answer) ? answer : [];
      shell.remember('reports', reports);
    } catch (e) {
      reports = [];
    }
    drawNeeds();
    drawRunning();
    drawHero();
    drawRecent();
  }

  async function loadBrief() {
    try {
      brief = await shell.invoke('app_brief');
      briefFailed = false;
    } catch (code) {
      if (code !== 'signed_out' && code !== 'no_region') briefFailed = true;
    }
    drawBrief();
  }

  // Without the meetings module an unknown command is simply no briefs.
  async function loadBriefs() {
    try {
      const answer = await shell.invoke('app_meeting_briefs');
      briefs = Array.isArray(answer) ? answer : [];
    } catch (e) {
      console.warn('app_meeting_briefs failed', e);
    }
    drawMeetings();
    drawNeeds();
    drawHero();
  }

  function start() {
    document.documentElement.lang = locale;
    document.title = 'VEXA · ' + text.title;
    for (const node of document.querySelectorAll('[data-text]')) {
      if (typeof text[node.dataset.text] === 'string') node.textContent = text[node.dataset.text];
    }
    $('date').textContent = new Date().toLocaleDateString(locale, { weekday: 'long', month: 'long', day: 'numeric' });
    $('sign-in-button').addEventListener('click', () => shell.signIn());
    shell.onChange(() => {
      const signedIn = wasSignedOut && !shared.signedOut;
      wasSignedOut = !!shared.signedOut;
      drawAll();
      if (signedIn) {
        loadBrief();
        loadReports();
      }
    });
    drawAll();
    Promise.resolve(shell.mount('today'))
      .catch((e) => console.error(e))
      .then(() => {
        loadBrief();
        loadReports();
        loadBriefs();
      });
    setInterval(() => visible() && shell.refreshFolders(), FOLDERS_POLL_MS);
    setInterval(() => visible() && loadReports(), REPORTS_POLL_MS);
    setInterval(() => visible() && loadBriefs(), BRIEFS_POLL_MS);
  }

  start();
})();
