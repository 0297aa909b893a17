// The report screen: one report with its files, its text and its state,
// reloaded every 20 s while the report runs or after a failure.
'use strict';

(function () {
  const TEXT = {
    en: {
      back: 'Reports',
      title: 'Report',
      openSite: 'Open on the website',
      loading: 'Loading the report…',
      running: 'VEXA is still writing this report. This page updates by itself.',
      attention: 'This report needs your attention.',
      stopped: 'This report was stopped.',
      noText: 'This report has no text to show here. Its files are above.',
      failed: "The report couldn't be loaded. It will be tried again shortly.",
      signedOut: 'Sign in to VEXA to see this report.',
      savedAs: 'Saved on this computer as {file}.',
      opening: 'Opening…',
      fileFailed: "The file couldn't be opened. Try again shortly.",
    },
    zh: {
      back: '报告',
      title: '报告',
      openSite: '在网站中打开',
      loading: '正在加载报告…',
      running: 'VEXA 仍在撰写这份报告，本页会自动更新。',
      attention: '这份报告需要您处理。',
      stopped: '这份报告已停止。',
      noText: '这份报告没有可在此显示的文字，文件见上方。',
      failed: '报告暂时无法加载，稍后会重试。',
      signedOut: '请先登录 VEXA 再查看这份报告。',
      savedAs: '已保存到本机：{file}。',
      opening: '正在打开…',
      fileFailed: '文件暂时无法打开，请稍后再试。',
    },
  };
  const FORMATS = { docx: 'Word', pptx: 'PowerPoint', xlsx: 'Excel', pdf: 'PDF', md: 'Markdown' };
  const RETRY_MS = 20000;

  const shell = window.vexaShell;
  const lang = shell.language === 'zh' ? 'zh' : 'en';
  const text = TEXT[lang];
  const locale = lang === 'zh' ? 'zh-CN' : 'en';
  const taskId = new URLSearchParams(location.search).get('task') || '';

  let timer = null;
  const $ = (id) => document.getElementById(id);

  function listed() {
    const cached = shell.recall('reports');
    return Array.isArray(cached) ? cached.find((r) => r && r.task_id === taskId) || null : null;
  }

  function drawHead() {
    const report = listed();
    const title = report ? report.title : text.title;
    $('title').textContent = title;
    document.title = 'VEXA · ' + title;
    const sub = [];
    if (report && report.kind) sub.push(report.kind);
    if (report && typeof report.at === 'number') {
      sub.push(new Date(report.at).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' }));
    }
    $('sub').textContent = sub.join(' · ');
    return report;
  }

  function setState(message) {
    $('state').textContent = message || '';
  }

  function setSaved(file) {
    $('saved').textContent = file ? shell.fill(text.savedAs, { file }) : '';
  }

  function formatLabel(format) {
    const f = String(format || '');
    return FORMATS[f] || f.toUpperCase();
  }

  async function openFile(button, file) {
    const label = button.textContent;
    button.disabled = true;
    button.textContent = text.opening;
    try {
      const name = await shell.invoke('app_report_file', { taskId, format: file.format, filename: file.filename });
      setSaved(name);
    } catch (e) {
      setState(text.fileFailed);
    } finally {
      button.textContent = label;
      button.disabled = false;
    }
  }

  function draw(view) {
    const files = $('files');
    files.replaceChildren();
    (view.files || []).forEach((file, i) => {
      const button = shell.element('button', i === 0 ? 'btn primary' : 'btn', formatLabel(file.format));
      button.type = 'button';
      button.title = file.filename;
      button.dataset.format = file.format;
      button.addEventListener('click', () => openFile(button, file));
      files.appendChild(button);
    });
    setSaved(view.saved);

    const html = typeof view.html === 'string' ? view.html : '';
    const hasText = /\S/.test(html);
    const card = $('text');
    // The renderer's HTML is the only markup this page inserts.
    if (hasText) card.innerHTML = html;
    else card.replaceChildren();
    card.hidden = !hasText;

    if (view.phase === 'running') setState(text.running);
    else if (view.phase === 'attention') setState(view.message || text.attention);
    else if (view.phase === 'stopped') setState(view.message || text.stopped);
    else setState(hasText ? '' : text.noText);

    if (view.phase === 'running') schedule();
  }

  function schedule() {
    clearTimeout(timer);
    timer = setTimeout(load, RETRY_MS);
  }

  async function load() {
    clearTimeout(timer);
    let view;
    try {
      view = await shell.invoke('app_report', { taskId });
    } catch (code) {
      if (code === 'signed_out' || code === 'no_region') {
        setState(text.signedOut);
      } else {
        setState(text.failed);
        schedule();
      }
      return;
    }
    draw(view || {});
  }

  // A report opened before the list was ever seen gets its name from a fresh list.
  async function fetchHead() {
    try {
      const answer = await shell.invoke('app_reports');
      if (Array.isArray(answer)) shell.remember('reports', answer);
      drawHead();
    } catch (e) {
      console.error(e);
    }
  }

  function start() {
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
    for (const el of document.querySelectorAll('[data-text]')) el.textContent = text[el.dataset.text];
    const known = drawHead();
    setState(text.loading);

    $('open-site').addEventListener('click', () => shell.openSite('/reports/' + encodeURIComponent(taskId)));
    $('text').addEventListener('click', (event) => {
      const link = event.target.closest('a');
      if (!link) return;
      const target = link.getAttribute('href') || '';
      if (target === '#') {
        event.preventDefault();
        return;
      }
      const path = shell.vexaPath(target);
      if (path !== null) {
        event.preventDefault();
        shell.openSite(path);
      }
    });

    Promise.resolve(shell.mount('reports'))
      .catch((e) => console.error(e))
      .then(() => {
        load();
        if (!known) fetchHead();
      });
  }

  start();
})();
