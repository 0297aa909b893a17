// The services of the shared shell script that a screen relies on, for pages
// shown without the shell (its sidebar): commands, texts, the view cache, the
// sign-in state and the service's site. When shell.js has run, its own
// window.vexaShell stands and nothing here is used.
'use strict';

(function () {
  if (window.vexaShell) return;

  const listeners = [];
  const shared = { folders: [], account: null, state: null, signedOut: false };
  let checkTimer = null;

  const announce = () => {
    for (const listener of listeners) {
      try {
        listener(shared);
      } catch (e) {
        console.error(e);
      }
    }
  };

  const invoke = (name, args) => window.vexa.invoke(name, args || {});

  const recall = (key) => {
    try {
      const raw = localStorage.getItem('vexa.view.' + key);
      return raw === null ? null : JSON.parse(raw);
    } catch (e) {
      return null;
    }
  };

  const remember = (key, value) => {
    try {
      if (value === null || value === undefined) localStorage.removeItem('vexa.view.' + key);
      else localStorage.setItem('vexa.view.' + key, JSON.stringify(value));
    } catch (e) {
      // storage full or unavailable: the cache is only a convenience
    }
  };

  // The account check: every 5 s while signed out, every 120 s while signed in.
  async function refreshAccount() {
    clearTimeout(checkTimer);
    if (document.visibilityState === 'visible') {
      try {
        shared.account = await invoke('app_account');
        shared.signedOut = false;
        remember('account', shared.account);
      } catch (code) {
        if (code === 'signed_out' || code === 'no_region') {
          shared.signedOut = true;
          shared.account = null;
          for (const key of ['account', 'reports', 'chats']) remember(key, null);
        }
      }
      announce();
    }
    checkTimer = setTimeout(refreshAccount, shared.signedOut ? 5000 : 120000);
  }

  function siteHost() {
    try {
      return new URL(shared.state && shared.state.site).hostname.toLowerCase();
    } catch (e) {
      return '';
    }
  }

  function vexaPath(link) {
    const text = String(link || '');
    if (text.startsWith('/') && !text.startsWith('//')) return text;
    let url;
    try {
      url = new URL(text);
    } catch (e) {
      return null;
    }
    const host = url.hostname.toLowerCase();
    const site = siteHost();
    if ((url.protocol !== 'https:' && url.protocol !== 'http:') || !site) return null;
    if (host !== site && !host.endsWith('.' + site)) return null;
    return url.pathname + url.search;
  }

  window.vexaShell = {
    shared,
    invoke,
    recall,
    remember,
    vexaPath,
    fill: (text, values) => String(text).replace(/\{(\w+)\}/g, (_, k) => (values && values[k] != null ? String(values[k]) : '')),
    element(tag, className, text) {
      const el = document.createElement(tag);
      if (className) el.className = className;
      if (text !== undefined && text !== null) el.textContent = String(text);
      return el;
    },
    fileName: (text) => String(text).split('/').pop(),
    language: () => (String(navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en'),
    onChange: (listener) => listeners.push(listener),
    signIn: () => invoke('app_sign_in').catch((e) => console.error(e)),
    openSite: (path) => invoke('app_open_site', { path }).catch((e) => console.error(e)),
    async mount() {
      try {
        shared.state = await invoke('app_state');
      } catch (e) {
        console.error(e);
      }
      await refreshAccount();
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') refreshAccount();
      });
    },
  };
})();
