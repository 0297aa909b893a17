// The frame every screen of the main window shares: the sidebar with the
// navigation, the deal folders and the account; the search palette (Ctrl+K)
// over this computer's deal folders and the VEXA database; the account poll
// that follows the sign-in; the view cache; toasts. A screen page loads this
// script and calls window.vexaShell.mount(key) with its sidebar key.
'use strict';

(() => {
  const TEXT = {
    en: {
      today: 'Today',
      chat: 'Chat',
      search: 'Search',
      meetings: 'Meetings',
      reports: 'Reports',
      settings: 'Settings',
      dealFolders: 'Deal folders',
      addFolder: 'Add deal folder',
      website: 'VEXA website',
      lookUp: 'Look up',
      signIn: 'Sign in',
      credits: '{n} credits',
      desktop: 'Desktop',
      regionChina: 'China',
      regionGlobal: 'Global',
      palettePlaceholder: 'Ask VEXA, or jump to a deal, file or company',
      groupFolders: 'Deal folders',
      groupFiles: 'Files on this computer',
      groupPassages: 'Found in your files',
      groupVexa: 'VEXA database',
      groupDo: 'Do something',
      askVexa: 'Ask VEXA: {q}',
      askFolder: 'Ask {folder}: {q}',
      searching: 'Searching VEXA…',
      signInToSearch: 'Sign in to search VEXA',
      vexaUnavailable: "VEXA can't be searched right now.",
      typeToSearch: 'Type a company, drug, target or question.',
      tagFolder: 'Folder',
      tagFile: 'File',
      tagPassage: 'Passage',
      tagAsk: 'Ask',
      footMove: '↑↓ move',
      footOpen: '↵ open',
      footClose: 'esc close',
      footNote: 'Searches your folders on this computer and VEXA together',
      page: 'page {n}',
      slide: 'slide {n}',
      tooBroad: 'Choose a folder for one deal, not a whole drive or your home folder.',
    },
    zh: {
      today: '今日',
      chat: '对话',
      search: '搜索',
      meetings: '会议',
      reports: '报告',
      settings: '设置',
      dealFolders: '交易文件夹',
      addFolder: '添加交易文件夹',
      website: 'VEXA 网站',
      lookUp: '速查',
      signIn: '登录',
      credits: '{n} 积分',
      desktop: '桌面版',
      regionChina: '中国',
      regionGlobal: '全球',
      palettePlaceholder: '询问 VEXA，或跳转到交易、文件或公司',
      groupFolders: '交易文件夹',
      groupFiles: '本机文件',
      groupPassages: '在您的文件中找到',
      groupVexa: 'VEXA 数据库',
      groupDo: '操作',
      askVexa: '询问 VEXA：{q}',
      askFolder: '在{folder}中提问：{q}',
      searching: '正在搜索 VEXA…',
      signInToSearch: '登录后搜索 VEXA',
      vexaUnavailable: '暂时无法搜索 VEXA。',
      typeToSearch: '输入公司、药物、靶点或问题。',
      tagFolder: '文件夹',
      tagFile: '文件',
      tagPassage: '段落',
      tagAsk: '提问',
      footMove: '↑↓ 移动',
      footOpen: '↵ 打开',
      footClose: 'esc 关闭',
      footNote: '同时搜索本机文件夹和 VEXA',
      page: '第 {n} 页',
      slide: '第 {n} 张',
      tooBroad: '请选择一个交易的文件夹，而不是整个磁盘或主文件夹。',
    },
  };

  const CATEGORY_ORDER = ['companies', 'assets', 'clinical', 'deals', 'ip'];
  const VEXA_HITS_PER_CATEGORY = 3;
  const SEARCH_DELAY_MS = 160;
  const SIGNED_OUT_POLL_MS = 5000;
  const SIGNED_IN_POLL_MS = 120000;
  const VIEW_PREFIX = 'vexa.view.';
  const TOAST_MS = 6000;
  const PRODUCT = 'VEXA';

  const language = String(navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
  const text = TEXT[language];
  const locale = language === 'zh' ? 'zh-CN' : 'en';
  const isMac = /Mac/.test(String(navigator.platform || ''));

  // Fixed stroke drawings on a 24 by 24 grid; the page's own markup, never data.
  const ICONS = {
    today: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
    ask: '<path d="M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z"/>',
    reports: '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6M8 13h8M8 17h8M8 9h2"/>',
    meetings: '<rect x="3" y="4" width="18" height="18" rx="2"/><path d="M16 2v4M8 2v4M3 10h18"/>',
    settings: '<path d="M4 7h10M18 7h2M4 17h2M10 17h10"/><circle cx="16" cy="7" r="2"/><circle cx="8" cy="17" r="2"/>',
    folder: '<path d="M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z"/>',
    plus: '<path d="M12 5v14M5 12h14"/>',
    database: '<ellipse cx="12" cy="5" rx="9" ry="3"/><path d="M21 12c0 1.7-4 3-9 3s-9-1.3-9-3"/><path d="M3 5v14c0 1.7 4 3 9 3s9-1.3 9-3V5"/>',
    search: '<circle cx="11" cy="11" r="7"/><path d="M21 21l-4.3-4.3"/>',
    lookup: '<path d="M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 1-2-2v-3"/><circle cx="11" cy="11" r="3.5"/><path d="M16 16l-2.5-2.5"/>',
    external: '<path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/><path d="M15 3h6v6M10 14L21 3"/>',
  };
  const BOLT = '<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><path fill="#ffffff" d="M13.5 2 4.5 13.5h6.2L9.5 22l9-11.5h-6.2z"/></svg>';

  function icon(name) {
    const body = ICONS[name] || '';
    return `<svg class="icon" viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
  }

  function invoke(command, args) {
    return window.vexa.invoke(command, args || {});
  }

  function fill(template, values) {
    return String(template).replace(/\{(\w+)\}/g, (_, name) => {
      const v = values ? values[name] : undefined;
      return v === undefined || v === null ? '' : String(v);
    });
  }

  function element(tag, cls, content) {
    const el = document.createElement(tag);
    if (cls) el.className = cls;
    if (content !== undefined && content !== null) el.textContent = String(content);
    return el;
  }

  function fileName(path) {
    const parts = String(path || '').split('/');
    return parts[parts.length - 1];
  }

  // The error text of a failed command.
  function errorText(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  }

  function recall(key) {
    try {
      const raw = window.localStorage.getItem(VIEW_PREFIX + key);
      if (raw === null) return null;
      return JSON.parse(raw);
    } catch (e) {
      console.warn('view cache: could not read', key, e);
      return null;
    }
  }

  function remember(key, value) {
    try {
      if (value === null || value === undefined) window.localStorage.removeItem(VIEW_PREFIX + key);
      else window.localStorage.setItem(VIEW_PREFIX + key, JSON.stringify(value));
    } catch (e) {
      console.warn('view cache: could not write', key, e);
    }
  }

  const cachedFolders = recall('folders');
  const shared = {
    account: recall('account'),
    signedOut: false,
    state: recall('state'),
    folders: Array.isArray(cachedFolders) ? cachedFolders : [],
    active: '',
    currentFolder: null,
  };

  const listeners = [];
  let nav = null;
  let mounted = false;

  function notify() {
    for (const listener of listeners) {
      try {
        listener(shared);
      } catch (e) {
        console.error('shell listener failed', e);
      }
    }
  }

  // The service's web hosts: each region's site domain and its www host. The
  // pages carry the domains in use as they are served; the state names the
  // current one.
  function vexaHosts() {
    const domains = new Set();
    const meta = document.querySelector('meta[name="vexa-site-domains"]');
    if (meta) for (const d of String(meta.content || '').split(/\s+/)) if (d && !d.startsWith('@')) domains.add(d.toLowerCase());
    if (shared.state && typeof shared.state.site === 'string' && shared.state.site) domains.add(shared.state.site.toLowerCase());
    const hosts = new Set();
    for (const d of domains) {
      hosts.add(d);
      hosts.add('www.' + d);
    }
    return hosts;
  }

  function vexaPath(href) {
    if (typeof href !== 'string') return null;
    if (href.startsWith('/') && !href.startsWith('//')) return href;
    let url;
    try {
      url = new URL(href);
    } catch (e) {
      return null;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    if (!vexaHosts().has(url.hostname.toLowerCase())) return null;
    return url.pathname + url.search;
  }

  // ---- toast ----
  let toastEl = null;
  let toastTimer = null;
  function toast(message) {
    if (!toastEl) {
      toastEl = element('div', 'toast');
      toastEl.setAttribute('role', 'status');
      toastEl.hidden = true;
      document.body.appendChild(toastEl);
    }
    toastEl.textContent = String(message);
    toastEl.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      toastEl.hidden = true;
    }, TOAST_MS);
  }

  // ---- sidebar ----
  function navEntry(tag, key, label, iconName, hint) {
    const el = element(tag, 'nav-item');
    if (tag === 'button') el.type = 'button';
    if (iconName) el.insertAdjacentHTML('beforeend', icon(iconName));
    el.appendChild(element('span', 'nav-label', label));
    if (hint) el.appendChild(element('span', 'nav-hint', hint));
    if (key !== null && key !== undefined) {
      el.dataset.key = key;
      if (key === shared.active) {
        el.classList.add('is-active');
        el.setAttribute('aria-current', 'page');
      }
    }
    return el;
  }

  function link(href, key, label, iconName, hint) {
    const a = navEntry('a', key, label, iconName, hint);
    a.href = href;
    return a;
  }

  function drawBrand() {
    const brand = element('div', 'nav-brand');
    const mark = element('span', 'brand-mark');
    mark.insertAdjacentHTML('beforeend', BOLT);
    brand.appendChild(mark);
    const words = element('span', 'brand-words');
    words.appendChild(element('span', 'brand-name', 'Ve Xa'));
    const region = shared.state && shared.state.region;
    const regionName = region === 'china' ? text.regionChina : region === 'global' ? text.regionGlobal : '';
    words.appendChild(element('span', 'brand-sub', regionName ? `${text.desktop} · ${regionName}` : text.desktop));
    brand.appendChild(words);
    return brand;
  }

  function drawFolders(group) {
    group.textContent = '';
    const head = link('deals.html', 'deals', text.dealFolders, null);
    head.classList.add('nav-group-label');
    group.appendChild(head);
    for (const folder of shared.folders) {
      if (!folder || folder.id === undefined) continue;
      const a = link(`deals.html?folder=${folder.id}`, `folder-${folder.id}`, folder.name, 'folder', folder.reading ? '…' : '');
      group.appendChild(a);
    }
    const add = navEntry('button', null, text.addFolder, 'plus');
    add.classList.add('nav-add');
    add.addEventListener('click', () => addFolder());
    group.appendChild(add);
  }

  function drawAccount(slot) {
    slot.textContent = '';
    if (shared.signedOut) {
      const button = element('button', 'nav-signin', text.signIn);
      button.type = 'button';
      button.addEventListener('click', () => signIn());
      slot.appendChild(button);
      return;
    }
    const account = shared.account;
    if (!account || typeof account !== 'object') return;
    const name = String(account.name || '').trim();
    const initial = (name ? Array.from(name)[0] : PRODUCT[0]).toUpperCase();
    slot.appendChild(element('span', 'avatar', initial));
    const words = element('span', 'account-words');
    words.appendChild(element('span', 'account-name', name));
    if (typeof account.credits === 'number' && Number.isFinite(account.credits)) {
      const n = Math.round(account.credits).toLocaleString(locale);
      words.appendChild(element('span', 'account-credits', fill(text.credits, { n })));
    }
    slot.appendChild(words);
  }

  function drawNav() {
    if (!nav) return;
    nav.textContent = '';
    nav.setAttribute('aria-label', PRODUCT);
    nav.appendChild(drawBrand());

    const main = element('div', 'nav-group nav-main');
    main.appendChild(link('app.html', 'today', text.today, 'today'));
    main.appendChild(link('chat.html', 'chat', text.chat, 'ask'));
    const search = navEntry('button', 'search', text.search, 'search', 'Ctrl+K');
    search.addEventListener('click', () => openPalette(''));
    main.appendChild(search);
    const shortcut = (shared.state && shared.state.lookup_shortcut) || 'Alt+Shift+B';
    const look = navEntry('button', null, text.lookUp, 'lookup', shortcut);
    look.addEventListener('click', () => invoke('app_open_lookup').catch((e) => console.error('app_open_lookup failed', e)));
    main.appendChild(look);
    main.appendChild(link('meetings.html', 'meetings', text.meetings, 'meetings'));
    main.appendChild(link('reports.html', 'reports', text.reports, 'reports'));
    nav.appendChild(main);

    const folders = element('div', 'nav-group nav-folders');
    drawFolders(folders);
    nav.appendChild(folders);

    const foot = element('div', 'nav-foot');
    const site = navEntry('button', null, text.website, 'external');
    site.addEventListener('click', () => openSite('/chat'));
    foot.appendChild(site);
    foot.appendChild(link('setup.html', 'settings', text.settings, 'settings'));
    const slot = element('div', 'account-slot');
    drawAccount(slot);
    foot.appendChild(slot);
    nav.appendChild(foot);
  }

  function redrawFolders() {
    const group = nav && nav.querySelector('.nav-folders');
    if (group) drawFolders(group);
  }

  function redrawAccount() {
    const slot = nav && nav.querySelector('.account-slot');
    if (slot) drawAccount(slot);
  }

  // ---- account and folders ----
  let pollTimer = null;

  async function refreshAccount() {
    clearTimeout(pollTimer);
    pollTimer = null;
    let next = SIGNED_IN_POLL_MS;
    try {
      const account = await invoke('app_account');
      shared.account = account;
      shared.signedOut = false;
      remember('account', account);
    } catch (err) {
      const code = errorText(err);
      if (code === 'signed_out' || code === 'no_region') {
        shared.signedOut = true;
        shared.account = null;
        remember('account', null);
        remember('reports', null);
        remember('chats', null);
        next = SIGNED_OUT_POLL_MS;
      } else {
        console.error('app_account failed', err);
      }
    }
    redrawAccount();
    notify();
    // Answers may overlap (a refresh on becoming visible during a poll); arming
    // always clears the armed timer, so one chain of polls remains.
    clearTimeout(pollTimer);
    pollTimer = setTimeout(refreshAccount, next);
  }

  async function refreshFolders() {
    try {
      const list = await invoke('deals_overview');
      shared.folders = Array.isArray(list) ? list : [];
      remember('folders', shared.folders);
    } catch (err) {
      console.error('deals_overview failed', err);
      shared.folders = [];
    }
    redrawFolders();
    notify();
  }

  async function refreshState() {
    try {
      const state = await invoke('app_state');
      shared.state = state;
      remember('state', state);
    } catch (err) {
      console.error('app_state failed', err);
    }
    drawNav();
  }

  function signIn() {
    return invoke('app_sign_in').catch((e) => console.error('app_sign_in failed', e));
  }

  function openSite(path) {
    return invoke('app_open_site', { path }).catch((e) => console.error('app_open_site failed', e));
  }

  async function addFolder() {
    let id;
    try {
      id = await invoke('deals_add_folder');
    } catch (err) {
      if (errorText(err) === 'too_broad') toast(text.tooBroad);
      else console.error('deals_add_folder failed', err);
      return;
    }
    if (id === null || id === undefined) return;
    location.href = `deals.html?folder=${id}`;
  }

  function setCurrentFolder(folder) {
    shared.currentFolder = folder && folder.id !== undefined ? { id: folder.id, name: folder.name } : null;
    if (shared.currentFolder) shared.active = `folder-${shared.currentFolder.id}`;
    redrawFolders();
  }

  // ---- palette ----
  let palette = null;
  let searchNumber = 0;
  let typingTimer = null;
  let rows = [];
  let activeRow = -1;

  function buildPalette() {
    const backdrop = element('div', 'palette-backdrop');
    backdrop.hidden = true;
    const box = element('div', 'palette');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-label', text.palettePlaceholder);
    const inputRow = element('div', 'palette-input-row');
    inputRow.insertAdjacentHTML('beforeend', icon('search'));
    const input = element('input', 'palette-input');
    input.type = 'text';
    input.placeholder = text.palettePlaceholder;
    input.autocomplete = 'off';
    input.spellcheck = false;
    inputRow.appendChild(input);
    inputRow.appendChild(element('kbd', 'keycap', 'esc'));
    box.appendChild(inputRow);
    const list = element('div', 'palette-list');
    list.setAttribute('role', 'listbox');
    box.appendChild(list);
    const foot = element('div', 'palette-foot');
    foot.appendChild(element('span', 'palette-hint', text.footMove));
    foot.appendChild(element('span', 'palette-hint', text.footOpen));
    foot.appendChild(element('span', 'palette-hint', text.footClose));
    foot.appendChild(element('span', 'palette-note', text.footNote));
    box.appendChild(foot);
    backdrop.appendChild(box);
    document.body.appendChild(backdrop);

    backdrop.addEventListener('mousedown', (e) => {
      if (!box.contains(e.target)) closePalette();
    });
    input.addEventListener('input', () => {
      clearTimeout(typingTimer);
      typingTimer = setTimeout(() => search(input.value), SEARCH_DELAY_MS);
    });
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        closePalette();
      } else if (e.key === 'ArrowDown') {
        e.preventDefault();
        setActive(Math.min(activeRow + 1, rows.length - 1));
      } else if (e.key === 'ArrowUp') {
        e.preventDefault();
        if (rows.length) setActive(Math.max(activeRow - 1, 0));
      } else if (e.key === 'Enter') {
        if (e.isComposing || e.keyCode === 229) return;
        e.preventDefault();
        if (activeRow >= 0 && rows[activeRow]) runRow(rows[activeRow]);
      }
    });
    palette = { backdrop, box, input, list };
  }

  function openPalette(query) {
    if (!palette) buildPalette();
    palette.backdrop.hidden = false;
    palette.input.value = query ? String(query) : '';
    palette.input.focus();
    palette.input.select();
    search(palette.input.value);
  }

  function closePalette() {
    clearTimeout(typingTimer);
    searchNumber += 1;
    if (palette) {
      palette.backdrop.hidden = true;
      // The rows of a closed search are never shown again.
      palette.list.textContent = '';
      rows = [];
      activeRow = -1;
    }
  }

  function setActive(index) {
    activeRow = index;
    rows.forEach((row, i) => {
      row.el.classList.toggle('is-active', i === index);
      row.el.setAttribute('aria-selected', i === index ? 'true' : 'false');
    });
    if (rows[index]) rows[index].el.scrollIntoView({ block: 'nearest' });
  }

  function runRow(row) {
    closePalette();
    row.action();
  }

  function fail(command) {
    return (e) => console.error(`${command} failed`, e);
  }

  async function search(query) {
    const number = ++searchNumber;
    const q = String(query || '').trim();
    let local = { folders: [], files: [], passages: [] };
    if (q) {
      try {
        const answer = await invoke('app_search_local', { query: q });
        if (answer && typeof answer === 'object') {
          for (const key of ['folders', 'files', 'passages']) if (Array.isArray(answer[key])) local[key] = answer[key];
        }
      } catch (err) {
        console.error('app_search_local failed', err);
      }
      if (number !== searchNumber) return;
    }
    drawResults(q, local, null);
    if (!q) return;
    let service;
    try {
      service = { results: await invoke('lookup_search', { query: q }) };
    } catch (err) {
      service = { error: errorText(err) };
    }
    if (number !== searchNumber) return;
    drawResults(q, local, service);
  }

  function drawResults(q, local, service) {
    const list = palette.list;
    list.textContent = '';
    rows = [];
    activeRow = -1;

    const heading = (label) => list.appendChild(element('div', 'palette-group', label));
    const note = (message) => list.appendChild(element('div', 'palette-note-row', message));
    const row = (kind, tag, title, sub, action) => {
      const el = element('div', 'palette-row');
      el.setAttribute('role', 'option');
      el.appendChild(element('span', `palette-tag tag-${kind}`, tag));
      const words = element('span', 'palette-words');
      words.appendChild(element('span', 'palette-title', title));
      if (sub) words.appendChild(element('span', 'palette-sub', sub));
      el.appendChild(words);
      const entry = { el, action };
      const index = rows.length;
      el.addEventListener('mousemove', () => {
        if (activeRow !== index) setActive(index);
      });
      el.addEventListener('click', () => runRow(entry));
      rows.push(entry);
      list.appendChild(el);
    };

    if (local.folders.length) heading(text.groupFolders);
    for (const f of local.folders) {
      row('folder', text.tagFolder, f.name, '', () => (location.href = `deals.html?folder=${f.id}`));
    }
    if (local.files.length) heading(text.groupFiles);
    for (const f of local.files) {
      row('file', text.tagFile, fileName(f.path), f.folder, () =>
        invoke('deals_open_file', { id: f.folder_id, path: f.path }).catch(fail('deals_open_file')),
      );
    }
    if (local.passages.length) heading(text.groupPassages);
    for (const p of local.passages) {
      const locator = p.unit === 'page' ? fill(text.page, { n: p.number }) : p.unit === 'slide' ? fill(text.slide, { n: p.number }) : '';
      const sub = [fileName(p.file), locator, p.folder].filter((s) => s).join(' · ');
      const page = p.unit === 'page' || p.unit === 'slide' ? p.number : null;
      row('passage', text.tagPassage, p.text, sub, () =>
        invoke('deals_open_source', { id: p.folder_id, path: p.file, page, quote: p.text }).catch(fail('deals_open_source')),
      );
    }

    if (!service) {
      if (q) note(text.searching);
    } else if (service.error === 'signed_out' || service.error === 'no_region') {
      heading(text.groupVexa);
      row('vexa', PRODUCT, text.signInToSearch, '', () => signIn());
    } else if (service.error !== undefined) {
      console.error('lookup_search failed', service.error);
      note(text.vexaUnavailable);
    } else {
      drawServiceHits(service.results, heading, row);
    }

    if (q) {
      const folder = shared.currentFolder || (local.folders.length === 1 ? local.folders[0] : null);
      heading(text.groupDo);
      if (folder) {
        row('ask', text.tagAsk, fill(text.askFolder, { folder: folder.name, q }), '', () => {
          location.href = `deals.html?folder=${folder.id}&ask=${encodeURIComponent(q)}`;
        });
      }
      row('ask', text.tagAsk, fill(text.askVexa, { q }), '', () => {
        location.href = `chat.html?ask=${encodeURIComponent(q)}`;
      });
    } else if (!shared.folders.length) {
      note(text.typeToSearch);
    } else {
      heading(text.groupFolders);
      for (const f of shared.folders) {
        row('folder', text.tagFolder, f.name, '', () => (location.href = `deals.html?folder=${f.id}`));
      }
    }

    setActive(rows.length ? 0 : -1);
  }

  function drawServiceHits(results, heading, row) {
    // A service answer that is null or no object has no hits.
    if (!results || typeof results !== 'object' || Array.isArray(results)) return;
    const wording = window.vexaResults;
    const categories = CATEGORY_ORDER.filter((c) => c in results);
    for (const c of Object.keys(results)) if (!CATEGORY_ORDER.includes(c)) categories.push(c);
    let headed = false;
    for (const category of categories) {
      const hits = Array.isArray(results[category]) ? results[category] : [];
      let shown = 0;
      for (const hit of hits) {
        if (shown >= VEXA_HITS_PER_CATEGORY) break;
        if (!hit || typeof hit.link !== 'string') continue;
        if (!headed) {
          heading(text.groupVexa);
          headed = true;
        }
        const words = wording ? wording.labels(category, hit, language) : { primary: hit.link, secondary: '' };
        const tag = wording ? wording.tag(category, language) : PRODUCT;
        row('vexa', tag, words.primary, words.secondary, () => openSite(hit.link));
        shown += 1;
      }
    }
  }

  function onKey(e) {
    if ((e.key === 'k' || e.key === 'K') && e.ctrlKey && !e.shiftKey && !e.altKey) {
      e.preventDefault();
      openPalette('');
    }
  }

  // ---- mounting ----
  async function mount(active) {
    shared.active = active || '';
    if (!mounted) {
      mounted = true;
      document.addEventListener('keydown', onKey);
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') {
          refreshFolders();
          refreshAccount();
        }
      });
    }
    nav = document.querySelector('nav.shell-nav') || document.querySelector('.shell-nav');
    document.documentElement.lang = locale;
    for (const el of document.querySelectorAll('[data-open-palette]')) {
      el.addEventListener('click', () => openPalette(''));
    }
    for (const el of document.querySelectorAll('[data-kbd-palette]')) el.textContent = 'Ctrl+K';
    drawNav();
    await refreshState();
    await Promise.all([refreshFolders(), refreshAccount()]);
  }

  window.vexaShell = {
    mount,
    openPalette,
    closePalette,
    refreshFolders,
    refreshAccount,
    onChange(listener) {
      if (typeof listener === 'function') listeners.push(listener);
    },
    setCurrentFolder,
    signIn,
    openSite,
    vexaPath,
    addFolder,
    toast,
    recall,
    remember,
    invoke,
    fill,
    element,
    icon,
    fileName,
    language,
    isMac,
    shared,
  };
})();
