// The region picker: the user says where the VEXA account was created, and
// choose_region saves it and takes the window on.
'use strict';

const TEXT = {
  en: {
    title: 'Welcome to VEXA',
    lead: 'Choose the region where your VEXA account was created.',
    regionsLabel: 'Region',
    chinaName: 'China',
    chinaNote: 'Accounts registered in mainland China',
    globalName: 'Global',
    globalNote: 'Accounts registered outside mainland China',
    current: 'Current',
    hint: 'You can change this later from the menu: Switch Region.',
    error: 'VEXA could not open. Check your internet connection and try again.',
  },
  zh: {
    title: '欢迎使用 VEXA',
    lead: '请选择您的 VEXA 账户所在区域。',
    regionsLabel: '区域',
    chinaName: '中国区',
    chinaNote: '在中国大陆注册的账户',
    globalName: '海外区',
    globalNote: '在中国大陆以外注册的账户',
    current: '当前',
    hint: '之后可在菜单「切换区域」中更改。',
    error: 'VEXA 无法打开，请检查网络连接后重试。',
  },
};

const lang = String(navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
const text = TEXT[lang];

function start() {
  document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
  for (const el of document.querySelectorAll('[data-text]')) {
    const value = text[el.dataset.text];
    if (value) el.textContent = value;
  }

  const current = new URLSearchParams(location.search).get('current');
  const buttons = Array.from(document.querySelectorAll('button[data-region]'));
  const alert = document.querySelector('.error');

  for (const button of buttons) {
    if (button.dataset.region === current) button.classList.add('is-current');
    button.addEventListener('click', async () => {
      for (const b of buttons) b.disabled = true;
      button.classList.add('is-loading');
      alert.hidden = true;
      try {
        // On success the window is already on its way to the next page.
        await window.vexa.invoke('choose_region', { region: button.dataset.region });
      } catch (err) {
        console.error('choose_region failed', err);
        for (const b of buttons) b.disabled = false;
        button.classList.remove('is-loading');
        alert.textContent = text.error;
        alert.hidden = false;
      }
    });
  }
}

start();
