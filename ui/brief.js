// The brief screen: the service's brief of the past week (deal updates, new
// signals, catalysts ahead and deals going quiet), loaded once per opening and
// tried again every 30 s while it fails.
'use strict';

(function () {
  const TEXT = {
    en: {
      title: 'Morning brief',
      sub: 'The past week, from your deals and watch list',
      openSite: 'Open on the website',
      dealsTitle: 'Deal updates',
      signalsTitle: 'New signals',
      catalystsTitle: 'Catalysts ahead',
      quietTitle: 'Deals going quiet',
      dealsEmpty: 'No changes to your deals this week.',
      signalsEmpty: 'No new signals on your watch list this week.',
      catalystsEmpty: 'No catalysts in the next two weeks.',
      quietEmpty: 'None of your deals has gone quiet.',
      source: 'Source',
      lastUpdated: 'last updated {date}',
      loading: 'Loading the brief…',
      failed: "The brief couldn't load. It will be tried again shortly.",
      signedOut: 'Sign in to VEXA to see your brief.',
    },
    zh: {
      title: '晨报',
      sub: '过去一周，来自您的交易和关注列表',
      openSite: '在网站中打开',
      dealsTitle: '交易动态',
      signalsTitle: '新信号',
      catalystsTitle: '即将到来的催化事件',
      quietTitle: '停滞的交易',
      dealsEmpty: '本周您的交易没有变化。',
      signalsEmpty: '本周关注列表没有新信号。',
      catalystsEmpty: '未来两周没有催化事件。',
      quietEmpty: '没有停滞的交易。',
      source: '来源',
      lastUpdated: '最近更新 {date}',
      loading: '正在加载晨报…',
      failed: '晨报暂时无法加载，稍后会重试。',
      signedOut: '请先登录 VEXA 再查看晨报。',
    },
  };

  // The deal stages by code.
  const STAGES = {
    prep: { en: 'Asset preparation', zh: '资产准备' },
    outreach: { en: 'Outreach', zh: '买方触达' },
    nda_pitch: { en: 'NDA / pitch', zh: 'NDA / 推介' },
    dd: { en: 'Due diligence', zh: '尽职调查' },
    negotiation: { en: 'Negotiation', zh: '谈判' },
    closed_won: { en: 'Closed won', zh: '已成交' },
    closed_lost: { en: 'Closed lost', zh: '已终止' },
  };

  const RETRY_MS = 30000;
  const SIGNAL_BODY_CHARS = 220;

  const shell = window.vexaShell;
  const lang = shell.language === 'zh' ? 'zh' : 'en';
  const text = TEXT[lang];
  const locale = lang === 'zh' ? 'zh-CN' : 'en';

  const $ = (id) => document.getElementById(id);

  function isText(v) {
    return typeof v === 'string';
  }

  function blank(v) {
    return v === undefined || v === null || String(v).trim() === '';
  }

  // The present parts joined with " · ".
  function parts(list) {
    return list.filter((p) => !blank(p)).map(String).join(' · ');
  }

  // Abbreviated month and day; a value that is no date is shown as it came.
  function shortDate(value) {
    if (blank(value)) return '';
    const date = new Date(String(value).replace(' ', 'T'));
    if (Number.isNaN(date.getTime())) return String(value);
    return date.toLocaleDateString(locale, { month: 'short', day: 'numeric' });
  }

  // "stage_changed" -> "Stage changed".
  function words(code) {
    const s = String(code ?? '').replace(/[_-]+/g, ' ').trim();
    return s ? s[0].toUpperCase() + s.slice(1) : '';
  }

  function stageName(code) {
    if (blank(code)) return '';
    const known = STAGES[String(code).trim()];
    return known ? known[lang] : words(code);
  }

  // The first 220 characters (code points) of a signal's body, then "…".
  function cut(body) {
    if (!isText(body)) return '';
    const chars = Array.from(body);
    return chars.length > SIGNAL_BODY_CHARS ? chars.slice(0, SIGNAL_BODY_CHARS).join('') + '…' : body;
  }

  function webAddress(v) {
    return isText(v) && /^https?:\/\//i.test(v) ? v : null;
  }

  function row(title, sub, link) {
    const el = shell.element('div', 'brief-row');
    const body = shell.element('div', 'row-body');
    body.appendChild(shell.element('span', 'row-title', title));
    if (sub) body.appendChild(shell.element('span', 'row-sub', sub));
    el.appendChild(body);
    if (link) {
      const a = shell.element('a', 'row-link', text.source);
      a.href = link;
      a.target = '_blank';
      a.rel = 'noopener noreferrer';
      el.appendChild(a);
    }
    return el;
  }

  function drawList(id, entries, emptyKey, toRow) {
    const card = $(id);
    const list = Array.isArray(entries) ? entries : [];
    const count = card.querySelector('.count');
    count.hidden = list.length === 0;
    count.textContent = String(list.length);
    const rows = card.querySelector('.brief-rows');
    rows.replaceChildren();
    if (!list.length) rows.appendChild(shell.element('p', 'list-note', text[emptyKey]));
    for (const entry of list) {
      const e = entry && typeof entry === 'object' ? entry : {};
      rows.appendChild(toRow(e));
    }
  }

  function draw(brief) {
    const b = brief && typeof brief === 'object' ? brief : {};
    drawList('deals', b.pipeline_changes, 'dealsEmpty', (d) =>
      row(
        !blank(d.opportunity_name) ? d.opportunity_name : !blank(d.project_name) ? d.project_name : '',
        parts([d.project_name, words(d.event_type), shortDate(d.created_at)]),
      ),
    );
    drawList('signals', b.recent_signals, 'signalsEmpty', (s) =>
      row(s.title ?? '', parts([cut(s.body), shortDate(!blank(s.occurred_at) ? s.occurred_at : s.created_at)]), webAddress(s.source_url)),
    );
    drawList('catalysts', b.watched_catalysts, 'catalystsEmpty', (c) =>
      row(parts([c.company, c.asset]), parts([c.event, c.phase, c.indication, c.date])),
    );
    drawList('quiet', b.stale_opportunities, 'quietEmpty', (q) =>
      row(
        q.name ?? '',
        parts([
          stageName(q.stage),
          q.counterparty,
          blank(q.last_updated) ? '' : shell.fill(text.lastUpdated, { date: shortDate(q.last_updated) }),
        ]),
      ),
    );
  }

  function setState(message) {
    $('state').textContent = message || '';
  }

  async function load() {
    try {
      const brief = await shell.invoke('app_brief_full');
      draw(brief);
      setState('');
    } catch (code) {
      if (code === 'signed_out' || code === 'no_region') {
        setState(text.signedOut);
        return;
      }
      console.error('app_brief_full failed', code);
      setState(text.failed);
      setTimeout(load, RETRY_MS);
    }
  }

  function start() {
    document.documentElement.lang = locale;
    document.title = 'VEXA · ' + text.title;
    for (const el of document.querySelectorAll('[data-text]')) {
      if (isText(text[el.dataset.text])) el.textContent = text[el.dataset.text];
    }
    setState(text.loading);
    $('open-site').addEventListener('click', () => shell.openSite('/brief'));
    Promise.resolve(shell.mount('today'))
      .catch((e) => console.error(e))
      .then(load);
  }

  start();
})();
