// The first-run setup wizard, and the Settings screen it becomes once setup is
// done: region and sign-in, deal folders, look-up, start at login.
'use strict';

(() => {
  const TEXT = {
    en: {
      titleSetup: 'Set up VEXA on this computer',
      subSetup: 'A few steps, about two minutes. Each one can be changed later in Settings.',
      titleSettings: 'Settings',
      skip: 'Skip for now',
      back: 'Back',
      next: 'Continue',
      finish: 'Finish',
      stepSignIn: 'Region and sign-in',
      stepFolders: 'Deal folders',
      stepLookup: 'Look-up from any app',
      stepLogin: 'Start with your computer',
      signInTitle: 'Sign in to VEXA',
      signInBody: 'The app works with your VEXA account and credits. Sign-in happens on the VEXA website, in its own window.',
      regionChina: 'China · {host}',
      regionGlobal: 'Global · {host}',
      changeRegion: 'Change region',
      signedInAs: 'Signed in as {name}',
      notSignedIn: 'Not signed in yet',
      signIn: 'Sign in',
      foldersTitle: 'Add your deal folders',
      foldersBody:
        'Pick the folders where you keep deal material: data-room downloads, decks, term sheets, saved emails. VEXA reads them on this computer so you can ask about them.',
      foldersPrivacy:
        "Only the passages one question needs leave this computer. Each is listed on the folder's Sent tab first, and VEXA deletes it after answering.",
      chooseFolder: 'Choose a folder',
      noFolders: 'No deal folders yet.',
      folderFiles: '{files} files',
      lookupTitle: 'Look up a name from any app',
      lookupBody:
        "Select a company, drug or target name anywhere (an email, a PDF, a chat) and press {shortcut}. VEXA's facts and your files open in a small panel.",
      lookupAllowed: 'Ready',
      loginTitle: 'Start VEXA when you log in',
      loginBody:
        'Report alerts, the morning brief, meeting prep and the look-up shortcut work while VEXA runs. It starts in the menu bar with its window closed.',
      loginLabel: 'Open VEXA at login',
    },
    zh: {
      titleSetup: '在本机设置 VEXA',
      subSetup: '几个步骤，约两分钟。之后都可以在设置中更改。',
      titleSettings: '设置',
      skip: '暂时跳过',
      back: '上一步',
      next: '继续',
      finish: '完成',
      stepSignIn: '区域与登录',
      stepFolders: '交易文件夹',
      stepLookup: '任意应用中速查',
      stepLogin: '开机启动',
      signInTitle: '登录 VEXA',
      signInBody: '本应用使用您的 VEXA 账号和积分。登录在 VEXA 网站窗口中完成。',
      regionChina: '中国 · {host}',
      regionGlobal: '全球 · {host}',
      changeRegion: '更换区域',
      signedInAs: '已登录：{name}',
      notSignedIn: '尚未登录',
      signIn: '登录',
      foldersTitle: '添加交易文件夹',
      foldersBody:
        '选择存放交易材料的文件夹：数据室下载、路演材料、条款清单、保存的邮件。VEXA 在本机读取这些文件，方便您针对它们提问。',
      foldersPrivacy: '只有回答问题所需的段落会离开本机。每段内容会先记录在文件夹的“已发送”中，VEXA 回答后即删除。',
      chooseFolder: '选择文件夹',
      noFolders: '还没有交易文件夹。',
      folderFiles: '{files} 个文件',
      lookupTitle: '在任意应用中速查',
      lookupBody: '在任何地方（邮件、PDF、聊天）选中公司、药物或靶点名称，按 {shortcut}。VEXA 的信息和您的文件会在小窗口中显示。',
      lookupAllowed: '已就绪',
      loginTitle: '登录电脑时启动 VEXA',
      loginBody: 'VEXA 运行时，报告提醒、晨报、会议准备和速查快捷键才会工作。启动后停留在菜单栏，不打开窗口。',
      loginLabel: '登录时打开 VEXA',
    },
  };

  const shell = window.vexaShell;
  const text = TEXT[shell.language];
  const { element, fill, invoke } = shell;

  // The site domains of China and Global, filled in as the page is served.
  const meta = document.querySelector('meta[name="vexa-site-domains"]');
  const [chinaHost = '', globalHost = ''] = String((meta && meta.content) || '').split(/\s+/);

  let setup = {};
  let settingsMode = false;
  let current = 0;

  // While the folders are on screen their chips follow the index, at the
  // deal-folder screen's pace: each second while a folder is read (so a count
  // climbs as its files are read), every five seconds otherwise (so a folder
  // just chosen is seen when the index gets to it).
  const READING_POLL_MS = 1000;
  const IDLE_POLL_MS = 5000;
  let followTimer = null;

  const steps = [
    {
      key: 'signin',
      label: 'stepSignIn',
      title: 'signInTitle',
      body: () => text.signInBody,
      done: () => !!shell.shared.account,
      draw: drawSignIn,
    },
    {
      key: 'folders',
      label: 'stepFolders',
      title: 'foldersTitle',
      body: () => text.foldersBody,
      done: () => shell.shared.folders.length > 0,
      draw: drawFolders,
    },
    {
      key: 'lookup',
      label: 'stepLookup',
      title: 'lookupTitle',
      body: () => {
        const shortcut = (shell.shared.state && shell.shared.state.lookup_shortcut) || '⌥⇧B';
        return text.lookupBody.replace('{shortcut}', shortcut);
      },
      done: () => !!setup.lookup_allowed,
      draw: drawLookup,
    },
    {
      key: 'login',
      label: 'stepLogin',
      title: 'loginTitle',
      body: () => text.loginBody,
      done: () => !!setup.open_at_login,
      draw: drawLogin,
    },
  ];

  const $ = (selector) => document.querySelector(selector);

  async function readState() {
    try {
      setup = (await invoke('app_setup_state')) || {};
    } catch (err) {
      console.error('app_setup_state failed', err);
    }
  }

  function button(label, cls, onClick) {
    const b = element('button', cls, label);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  function drawSignIn(box) {
    const state = shell.shared.state;
    const region = state && state.region === 'global' ? fill(text.regionGlobal, { host: globalHost }) : fill(text.regionChina, { host: chinaHost });
    const regionRow = element('div', 'setting-row');
    regionRow.appendChild(element('span', 'region-text', region));
    regionRow.appendChild(
      button(text.changeRegion, 'btn change-region', () =>
        invoke('app_switch_region').catch((e) => console.error('app_switch_region failed', e)),
      ),
    );
    box.appendChild(regionRow);
    const account = shell.shared.account;
    const statusRow = element('div', 'setting-row');
    if (account) {
      statusRow.appendChild(element('span', 'chip ok signin-status', fill(text.signedInAs, { name: account.name })));
    } else {
      statusRow.appendChild(element('span', 'chip signin-status', text.notSignedIn));
      statusRow.appendChild(button(text.signIn, 'btn primary sign-in', () => shell.signIn()));
    }
    box.appendChild(statusRow);
  }

  function fileCount(f) {
    const files = f.counts && typeof f.counts === 'object' ? f.counts.files : f.files;
    return files === undefined ? 0 : files;
  }

  function foldersShown() {
    return settingsMode || steps[current].key === 'folders';
  }

  // Called after each refresh of the shell, whose listeners arm the next one:
  // one timer at a time.
  function followReading() {
    stopFollowing();
    if (!foldersShown()) return;
    const reading = shell.shared.folders.some((f) => f.reading);
    followTimer = setTimeout(() => {
      followTimer = null;
      // A page out of sight is refreshed by the shell when it comes back.
      if (foldersShown() && document.visibilityState === 'visible') shell.refreshFolders();
    }, reading ? READING_POLL_MS : IDLE_POLL_MS);
  }

  function stopFollowing() {
    clearTimeout(followTimer);
    followTimer = null;
  }

  function drawFolders(box) {
    const folders = shell.shared.folders;
    if (!folders.length) {
      box.appendChild(element('p', 'empty', text.noFolders));
    } else {
      const list = element('div', 'folder-list');
      for (const f of folders) {
        const row = element('div', 'folder-row');
        const words = element('span', 'folder-words');
        words.appendChild(element('span', 'folder-name', f.name));
        words.appendChild(element('span', 'folder-path', f.path));
        row.appendChild(words);
        row.appendChild(element('span', 'chip', fill(text.folderFiles, { files: fileCount(f) })));
        list.appendChild(row);
      }
      box.appendChild(list);
    }
    box.appendChild(
      button(text.chooseFolder, settingsMode ? 'btn choose-folder' : 'btn primary choose-folder', async () => {
        try {
          const id = await invoke('deals_add_folder');
          if (id !== null && id !== undefined) await shell.refreshFolders();
        } catch (err) {
          console.error('deals_add_folder failed', err);
        }
        redrawStep('folders');
      }),
    );
    box.appendChild(element('p', 'note', text.foldersPrivacy));
  }

  function drawLookup(box) {
    if (setup.lookup_allowed) box.appendChild(element('span', 'chip ok', text.lookupAllowed));
  }

  function drawLogin(box) {
    const label = element('label', 'setting-row');
    const check = element('input', 'open-at-login');
    check.type = 'checkbox';
    check.checked = !!setup.open_at_login;
    check.addEventListener('change', async () => {
      try {
        await invoke('app_set_open_at_login', { on: check.checked });
      } catch (err) {
        console.error('app_set_open_at_login failed', err);
      }
      await readState();
      if (!settingsMode) drawStepList();
    });
    label.appendChild(check);
    label.appendChild(element('span', '', text.loginLabel));
    box.appendChild(label);
  }

  // ---- settings mode ----
  function drawCards() {
    const cards = $('.settings-cards');
    cards.textContent = '';
    for (const step of steps) {
      const card = element('section', `card step-card step-${step.key}`);
      card.appendChild(element('h2', '', text[step.label]));
      card.appendChild(element('p', 'muted', step.body()));
      const content = element('div', 'step-content');
      step.draw(content);
      card.appendChild(content);
      cards.appendChild(card);
    }
  }

  // ---- wizard ----
  function drawStepList() {
    const list = $('.step-list');
    list.textContent = '';
    steps.forEach((step, i) => {
      const item = element('li', i === current ? 'is-current' : '');
      const b = element('button', '');
      b.type = 'button';
      if (i === current) item.setAttribute('aria-current', 'step');
      const done = step.done();
      b.appendChild(element('span', done ? 'step-mark is-done' : 'step-mark', done ? '✓' : String(i + 1)));
      b.appendChild(element('span', 'step-label', text[step.label]));
      b.addEventListener('click', () => showStep(i));
      item.appendChild(b);
      list.appendChild(item);
    });
  }

  function drawContent() {
    const step = steps[current];
    $('.step-title').textContent = text[step.title];
    $('.step-body').textContent = step.body();
    const box = $('.step-content');
    box.textContent = '';
    step.draw(box);
  }

  function showStep(i) {
    current = Math.max(0, Math.min(steps.length - 1, i));
    drawContent();
    drawStepList();
    const last = current === steps.length - 1;
    $('.back').hidden = current === 0;
    $('.next').textContent = last ? text.finish : text.next;
    $('.skip').hidden = last;
    // Counts drawn from the last answer may be old: the step asks again, and
    // follows a reading from there.
    if (steps[current].key === 'folders') shell.refreshFolders();
    else stopFollowing();
  }

  async function finish() {
    try {
      await invoke('app_finish_setup');
    } catch (err) {
      console.error('app_finish_setup failed', err);
    }
    location.href = 'app.html';
  }

  function redrawStep(key) {
    if (settingsMode) drawCards();
    else {
      drawStepList();
      if (steps[current].key === key) drawContent();
    }
  }

  async function start() {
    await readState();
    settingsMode = !!setup.setup_done;
    if (settingsMode) {
      document.title = `VEXA · ${text.titleSettings}`;
      document.body.classList.remove('setup-page');
      $('.wizard').hidden = true;
      $('.shell').hidden = false;
      $('.settings-title').textContent = text.titleSettings;
      drawCards();
    } else {
      document.title = text.titleSetup;
      $('.wizard-title').textContent = text.titleSetup;
      $('.wizard-sub').textContent = text.subSetup;
      $('.skip').textContent = text.skip;
      $('.back').textContent = text.back;
      $('.skip').addEventListener('click', finish);
      $('.back').addEventListener('click', () => showStep(current - 1));
      $('.next').addEventListener('click', () => (current === steps.length - 1 ? finish() : showStep(current + 1)));
      showStep(0);
    }
    shell.onChange(() => {
      if (settingsMode) drawCards();
      else {
        drawStepList();
        const key = steps[current].key;
        if (key === 'signin' || key === 'folders') drawContent();
      }
      followReading();
    });
  }

  // The frame first (it reads the state, the folders and the account), then the page.
  const mounted = shell.mount('settings');
  start()
    .then(() => mounted)
    .then(followReading);
})();
