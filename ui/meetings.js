// The meetings screen: the coming week's meetings with what meeting preparation
// made of each, the saved meeting briefs, and what is sent to the service.
// Reloaded every 60 s while the page is visible.
'use strict';

(function () {
  const TEXT = {
    en: {
      title: 'Meetings',
      upcoming: 'Next 7 days',
      briefsTitle: 'Saved briefs',
      openFolder: 'Open folder',
      howTitle: 'What VEXA is sent',
      howBody: 'For a meeting with someone from another company, VEXA is sent the company name found from their email domain and the meeting time. Meeting titles, notes, names and email addresses stay on this computer. Each brief uses credits; at most 6 a day.',
      on: 'Meeting prep is on',
      off: 'Meeting prep is off',
      turnOn: 'Turn on meeting prep',
      turnOff: 'Turn off',
      denied: 'macOS has calendar access turned off for VEXA. Allow VEXA under System Settings → Privacy & Security → Calendars, then turn meeting prep on here.',
      restricted: "Calendar access is restricted on this Mac, for example by your organisation, so meeting prep can't read the calendar.",
      unavailable: "Meeting prep reads the Mac calendar, so it isn't available on this computer yet.",
      offBody: 'Turn it on to get a one-page brief about an hour or two before meetings with outside companies VEXA knows. macOS will ask once for calendar access.',
      empty: 'No timed meetings in the next 7 days.',
      briefsEmpty: 'No briefs yet.',
      loadFailed: "The calendar couldn't be read. Check that VEXA may use your calendar in System Settings → Privacy & Security.",
      today: 'Today',
      tomorrow: 'Tomorrow',
      withDomains: 'Meeting with {domains}',
      colleagues: 'Colleagues only',
      statusBrief: 'Brief ready',
      statusPreparing: 'Being prepared',
      statusLater: 'Brief about 2 hours before',
      statusNotInVexa: 'Not in VEXA',
      statusNoOutside: 'No brief needed',
      statusSkipped: 'Skipped',
      statusDone: 'Looked at',
      statusTooSoon: 'No brief',
      statusLimit: 'Daily limit reached',
      subTooSoon: 'It starts too soon for a brief to help.',
      subLimit: "Today's 6 briefs are used; briefs start again tomorrow.",
      subBrief: 'Saved in Meeting briefs',
      subNotInVexa: "VEXA doesn't know this company, so no brief was written.",
      subNoOutside: 'Nobody from another company is invited.',
      subSkipped: 'No brief will be written for this meeting.',
      openBrief: 'Open brief',
      skip: 'Skip',
      open: 'Open',
    },
    zh: {
      title: '会议',
      upcoming: '未来 7 天',
      briefsTitle: '已保存的简报',
      openFolder: '打开文件夹',
      howTitle: '发送给 VEXA 的内容',
      howBody: '与其他公司的会议，VEXA 只会收到根据对方邮箱域名识别出的公司名称和会议时间。会议标题、备注、姓名和邮箱地址都留在本机。每份简报会消耗积分，每天最多 6 份。',
      on: '会议准备已开启',
      off: '会议准备已关闭',
      turnOn: '开启会议准备',
      turnOff: '关闭',
      denied: 'macOS 已关闭 VEXA 的日历权限。请在“系统设置 → 隐私与安全性 → 日历”中允许 VEXA，然后回到这里开启会议准备。',
      restricted: '这台 Mac 的日历权限受到限制（例如由所在机构设置），会议准备无法读取日历。',
      unavailable: '会议准备需要读取 Mac 日历，本机暂不支持。',
      offBody: '开启后，与 VEXA 收录的外部公司开会前一到两小时，会自动生成一页简报。macOS 会请求一次日历权限。',
      empty: '未来 7 天没有定时会议。',
      briefsEmpty: '还没有简报。',
      loadFailed: '无法读取日历。请在“系统设置 → 隐私与安全性”中确认 VEXA 可以使用日历。',
      today: '今天',
      tomorrow: '明天',
      withDomains: '与 {domains} 的会议',
      colleagues: '仅同事',
      statusBrief: '简报已就绪',
      statusPreparing: '正在准备',
      statusLater: '会前约 2 小时生成',
      statusNotInVexa: 'VEXA 未收录',
      statusNoOutside: '无需简报',
      statusSkipped: '已跳过',
      statusDone: '已处理',
      statusTooSoon: '无简报',
      statusLimit: '已达每日上限',
      subTooSoon: '会议即将开始，来不及生成简报。',
      subLimit: '今天的 6 份简报已用完，明天恢复。',
      subBrief: '已保存到会议简报文件夹',
      subNotInVexa: 'VEXA 未收录这家公司，因此没有生成简报。',
      subNoOutside: '没有邀请其他公司的人。',
      subSkipped: '此会议不会生成简报。',
      openBrief: '打开简报',
      skip: '跳过',
      open: '打开',
    },
  };

  // How each status shows: its label, the class of its chip and its second line.
  const STATUS = {
    brief: { label: 'statusBrief', chip: 'chip-ok', sub: 'subBrief' },
    preparing: { label: 'statusPreparing', chip: 'chip-info', sub: null },
    later: { label: 'statusLater', chip: 'chip-gray', sub: null },
    not_in_vexa: { label: 'statusNotInVexa', chip: 'chip-gray', sub: 'subNotInVexa' },
    no_outside: { label: 'statusNoOutside', chip: 'chip-gray', sub: 'subNoOutside' },
    skipped: { label: 'statusSkipped', chip: 'chip-gray', sub: 'subSkipped' },
    too_soon: { label: 'statusTooSoon', chip: 'chip-gray', sub: 'subTooSoon' },
    limit: { label: 'statusLimit', chip: 'chip-gray', sub: 'subLimit' },
    done: { label: 'statusDone', chip: 'chip-gray', sub: null },
  };
  const SKIPPABLE = ['preparing', 'later'];
  const POLL_MS = 60000;
  const RECHECK_AFTER_TOGGLE_MS = [2500, 8000, 20000];
  const DAY_MS = 86400000;

  const shell = window.vexaShell;
  const lang = shell.language === 'zh' ? 'zh' : 'en';
  const text = TEXT[lang];
  const locale = lang === 'zh' ? 'zh-CN' : 'en';

  let view = null;
  let failed = false;

  const $ = (id) => document.getElementById(id);

  function button(label, onClick) {
    const b = shell.element('button', 'btn', label);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  function localMidnight(ms) {
    const d = new Date(ms);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  }

  function dayHeading(at, now) {
    const days = Math.round((localMidnight(at) - localMidnight(now)) / DAY_MS);
    if (days === 0) return text.today;
    if (days === 1) return text.tomorrow;
    return new Date(at).toLocaleDateString(locale, { weekday: 'long', month: 'long', day: 'numeric' });
  }

  function openBrief(name) {
    shell.invoke('app_open_meeting_brief', { name }).catch((e) => console.error(e));
  }

  function skip(meeting, b) {
    b.disabled = true;
    shell
      .invoke('app_skip_meeting', { key: meeting.key })
      .catch((e) => console.error(e))
      .then(load);
  }

  function toggle() {
    const wanted = view ? !view.on : true;
    shell.invoke('app_set_meeting_prep', { on: wanted }).catch((e) => console.error(e));
    for (const ms of RECHECK_AFTER_TOGGLE_MS) setTimeout(load, ms);
  }

  function meetingRow(meeting) {
    const look = STATUS[meeting.status] || STATUS.done;
    const row = shell.element('div', 'meeting-row');
    row.dataset.key = meeting.key;
    const time = new Date(meeting.starts_at).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
    row.appendChild(shell.element('span', 'meeting-time', time));

    const body = shell.element('span', 'row-body');
    const domains = Array.isArray(meeting.domains) ? meeting.domains : [];
    let title = meeting.company;
    if (!title) title = domains.length ? shell.fill(text.withDomains, { domains: domains.join(', ') }) : text.colleagues;
    body.appendChild(shell.element('span', 'row-title', title));
    if (look.sub) body.appendChild(shell.element('span', 'row-sub', text[look.sub]));
    row.appendChild(body);
    row.appendChild(shell.element('span', 'status-chip ' + look.chip, text[look.label]));

    if (meeting.brief) {
      row.appendChild(button(text.openBrief, () => openBrief(meeting.brief)));
    } else if (SKIPPABLE.includes(meeting.status)) {
      const b = button(text.skip, () => skip(meeting, b));
      row.appendChild(b);
    }
    return row;
  }

  function drawHeader() {
    const chip = $('status');
    const toggleButton = $('toggle');
    if (!view || !view.available) {
      chip.hidden = true;
      toggleButton.hidden = true;
      return;
    }
    chip.hidden = false;
    chip.textContent = view.on ? text.on : text.off;
    chip.className = 'status-chip ' + (view.on ? 'chip-ok' : 'chip-gray');
    toggleButton.hidden = !view.on;
  }

  function drawMeetings() {
    const list = $('meetings');
    list.replaceChildren();
    const note = (words) => list.appendChild(shell.element('p', 'list-note', words));
    if (!view) {
      if (failed) note(text.loadFailed);
      return;
    }
    if (!view.available) {
      note(text.unavailable);
      return;
    }
    if (!view.on) {
      note(text.offBody);
      if (view.calendar === 'denied' || view.calendar === 'restricted') note(text[view.calendar]);
      const b = button(text.turnOn, toggle);
      b.classList.add('primary');
      b.id = 'turn-on';
      list.appendChild(b);
      return;
    }
    const meetings = Array.isArray(view.meetings) ? view.meetings : [];
    if (!meetings.length) {
      note(text.empty);
      return;
    }
    const now = Date.now();
    let lastHeading = null;
    for (const meeting of meetings) {
      const heading = dayHeading(meeting.starts_at, now);
      if (heading !== lastHeading) list.appendChild(shell.element('h3', 'meeting-day', heading));
      lastHeading = heading;
      list.appendChild(meetingRow(meeting));
    }
  }

  function drawBriefs() {
    const list = $('briefs');
    list.replaceChildren();
    const briefs = view && Array.isArray(view.briefs) ? view.briefs : [];
    if (!briefs.length) {
      list.appendChild(shell.element('p', 'list-note', text.briefsEmpty));
      return;
    }
    for (const brief of briefs) {
      const row = shell.element('div', 'brief-row');
      const body = shell.element('span', 'row-body');
      body.appendChild(shell.element('span', 'row-title', String(brief.name).replace(/\.docx$/i, '')));
      const modified = new Date(brief.modified).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
      body.appendChild(shell.element('span', 'row-sub', modified));
      row.appendChild(body);
      row.appendChild(button(text.open, () => openBrief(brief.name)));
      list.appendChild(row);
    }
  }

  function draw() {
    drawHeader();
    drawMeetings();
    drawBriefs();
  }

  async function load() {
    try {
      view = await shell.invoke('app_meetings');
      failed = false;
    } catch (e) {
      console.error(e);
      failed = true;
    }
    draw();
  }

  function start() {
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
    document.title = 'VEXA · ' + text.title;
    for (const el of document.querySelectorAll('[data-text]')) {
      if (text[el.dataset.text]) el.textContent = text[el.dataset.text];
    }
    $('toggle').addEventListener('click', toggle);
    $('open-folder').addEventListener('click', () => {
      shell.invoke('app_open_reports_folder').catch((e) => console.error(e));
    });
    Promise.resolve(shell.mount('meetings'))
      .catch((e) => console.error(e))
      .then(load);
    setInterval(() => {
      if (document.visibilityState === 'visible') load();
    }, POLL_MS);
  }

  start();
})();
