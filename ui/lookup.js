// The look-up panel: searches VEXA as the user types, opens a hit on its record
// screen or asks VEXA Chat. The native side hides the panel once it has handed
// something on, on Esc and when it loses the focus; every show refreshes it.
'use strict';

(() => {
  const TEXT = {
    en: {
      placeholder: 'Company, drug, target or trial',
      keyMove: 'Move',
      keyOpen: 'Open',
      keyAsk: 'Ask VEXA Chat',
      shortcutHint: '{shortcut} opens this from any app',
      start: 'Select a name in any app and press {shortcut}, or type here.',
      searching: 'Searching VEXA…',
      noResults: 'Nothing in VEXA matches “{q}”.',
      ask: 'Ask VEXA Chat about “{q}”',
      signedOut: 'Sign in to VEXA to look things up.',
      signIn: 'Open VEXA',
      noRegion: 'Choose your VEXA region first.',
      chooseRegion: 'Open VEXA',
      network: "VEXA can't be reached. Check your connection and try again.",
      server: "VEXA couldn't search just now. Please try again.",
      companies: 'Companies',
      assets: 'Drug assets',
      clinical: 'Clinical trials',
      deals: 'Deals',
      ip: 'Patents',
    },
    zh: {
      placeholder: '公司、药物、靶点或临床试验',
      keyMove: '选择',
      keyOpen: '打开',
      keyAsk: '问 VEXA Chat',
      shortcutHint: '在任何应用中按 {shortcut} 打开',
      start: '在任何应用中选中名称后按 {shortcut}，或直接在此输入。',
      searching: '正在搜索 VEXA…',
      noResults: 'VEXA 中没有与「{q}」匹配的结果。',
      ask: '问 VEXA Chat：「{q}」',
      signedOut: '请先登录 VEXA 再使用速查。',
      signIn: '打开 VEXA',
      noRegion: '请先选择您的 VEXA 区域。',
      chooseRegion: '打开 VEXA',
      network: '无法连接 VEXA，请检查网络后重试。',
      server: 'VEXA 暂时无法搜索，请稍后再试。',
      companies: '公司',
      assets: '药物资产',
      clinical: '临床试验',
      deals: '交易',
      ip: '专利',
    },
  };
  const CATEGORY_ORDER = ['companies', 'assets', 'clinical', 'deals', 'ip'];
  const SEARCH_DELAY_MS = 180;

  const language = String(navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
  const text = TEXT[language];

  let shortcut = 'Alt+Shift+B';
  let timer = null;
  // Only the answer of the latest search is drawn.
  let latest = 0;
  let rows = [];
  let active = -1;

  const input = document.querySelector('.lookup-input');
  const list = document.querySelector('.lookup-results');

  function invoke(command, args) {
    return window.vexa.invoke(command, args || {});
  }

  function tell(command, args) {
    invoke(command, args).catch((e) => console.error(`${command} failed`, e));
  }

  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, (_, name) => (values[name] === undefined || values[name] === null ? '' : String(values[name])));
  }

  function applyTexts() {
    document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
    for (const el of document.querySelectorAll('[data-text]')) el.textContent = text[el.dataset.text];
    input.placeholder = text.placeholder;
    // A shortcut in the Mac's notation marks a Mac, whose ask key is Command.
    document.querySelector('.ask-key').textContent = shortcut.startsWith('⌥') ? '⌘↵' : 'Ctrl+↵';
    document.querySelector('.shortcut-hint').textContent = fill(text.shortcutHint, { shortcut });
  }

  // ---- the list ----

  function clear() {
    list.replaceChildren();
    rows = [];
    active = -1;
  }

  // An element with a class and a text (set as text, never as markup).
  function make(tag, className, words) {
    const el = document.createElement(tag);
    el.className = className;
    el.textContent = words;
    return el;
  }

  function message(words, button) {
    clear();
    list.append(make('p', 'lookup-message', words));
    if (button) {
      const b = make('button', 'lookup-button', button);
      b.type = 'button';
      b.addEventListener('click', () => tell('lookup_show_main'));
      list.append(b);
    }
  }

  function setActive(index) {
    if (active >= 0 && rows[active]) {
      rows[active].el.classList.remove('is-active');
      rows[active].el.setAttribute('aria-selected', 'false');
    }
    active = index;
    if (active < 0 || !rows[active]) return;
    rows[active].el.classList.add('is-active');
    rows[active].el.setAttribute('aria-selected', 'true');
    rows[active].el.scrollIntoView({ block: 'nearest' });
  }

  function addRow(main, sub, run, extraClass) {
    const el = make('div', extraClass ? `lookup-row ${extraClass}` : 'lookup-row', '');
    el.setAttribute('role', 'option');
    el.setAttribute('aria-selected', 'false');
    el.append(make('span', 'lookup-main', main));
    if (sub) el.append(make('span', 'lookup-sub', sub));
    const index = rows.length;
    el.addEventListener('mousemove', () => {
      if (active !== index) setActive(index);
    });
    el.addEventListener('click', run);
    list.append(el);
    rows.push({ el, run });
  }

  function heading(words) {
    list.append(make('div', 'lookup-heading', words));
  }

  function draw(results, q) {
    clear();
    let shown = 0;
    // An answer that is null or no object has no hits.
    if (results && typeof results === 'object' && !Array.isArray(results)) {
      const others = Object.keys(results)
        .filter((c) => !CATEGORY_ORDER.includes(c))
        .sort();
      const categories = CATEGORY_ORDER.filter((c) => c in results).concat(others);
      for (const category of categories) {
        const hits = (Array.isArray(results[category]) ? results[category] : []).filter(
          (hit) => hit && typeof hit.link === 'string',
        );
        if (!hits.length) continue;
        heading(CATEGORY_ORDER.includes(category) ? text[category] : category);
        for (const hit of hits) {
          const words = window.vexaResults.labels(category, hit, language);
          addRow(words.primary, words.secondary, () => tell('lookup_open', { link: hit.link }));
          shown += 1;
        }
      }
    }
    if (!shown) list.append(make('p', 'lookup-message', fill(text.noResults, { q })));
    addRow(fill(text.ask, { q }), '', () => ask(q), 'lookup-ask');
    setActive(0);
  }

  function drawFailure(code) {
    if (code === 'signed_out') message(text.signedOut, text.signIn);
    else if (code === 'no_region') message(text.noRegion, text.chooseRegion);
    else if (code === 'network') message(text.network);
    else message(text.server);
  }

  // ---- searching and asking ----

  function cancelTyped() {
    clearTimeout(timer);
    timer = null;
    latest += 1;
  }

  async function search(query) {
    cancelTyped();
    const mine = latest;
    const q = query.trim();
    if (!q) {
      message(fill(text.start, { shortcut }));
      return;
    }
    message(text.searching);
    let results;
    try {
      results = await invoke('lookup_search', { query });
    } catch (e) {
      if (mine === latest) drawFailure(String(e));
      return;
    }
    if (mine === latest) draw(results, q);
  }

  function ask(question) {
    if (!String(question).trim()) return;
    tell('lookup_ask', { question });
  }

  async function refresh() {
    cancelTyped();
    try {
      const state = await invoke('lookup_state');
      if (state && typeof state.shortcut === 'string') shortcut = state.shortcut;
      applyTexts();
      input.value = state && typeof state.query === 'string' ? state.query : '';
    } catch (e) {
      console.error('lookup_state failed', e);
    }
    input.focus();
    input.select();
    search(input.value);
  }

  function onKey(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      tell('lookup_close');
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!rows.length) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((active + step + rows.length) % rows.length);
    } else if (e.key === 'Enter') {
      // The input method's own Enter.
      if (e.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) ask(input.value);
      else if (active >= 0 && rows[active]) rows[active].run();
      else ask(input.value);
    }
  }

  applyTexts();
  input.addEventListener('input', () => {
    // The answer of a search for an older text is no longer wanted.
    cancelTyped();
    timer = setTimeout(() => search(input.value), SEARCH_DELAY_MS);
  });
  document.addEventListener('keydown', onKey);
  window.vexaLookupOpened = refresh;
  refresh();
})();
