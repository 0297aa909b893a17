// The record screen: one company, drug, deal, trial or patent of the VEXA
// database, read with app_entity, with its lists paged through app_entity_list.
'use strict';

(() => {
  const LIST_ROWS_FIRST = 8;
  const LIST_ROWS_MORE = 25;
  const RETRY_MS = 30000;

  const TEXT = {
    en: {
      back: 'Back', ask: 'Ask VEXA', askPrompt: 'What should I know about {name}?', openSite: 'Open on the website',
      signedOut: 'Sign in to VEXA to see this record.', signIn: 'Sign in', loading: 'Loading…',
      notFound: 'VEXA has no record at this address. It may have been renamed or merged.',
      failed: "This record couldn't load. It will be tried again shortly.", facts: 'Overview', drugs: 'Drugs',
      deals: 'Deals', trials: 'Trials', partners: 'Companies with rights', licences: 'Also filed under',
      linkedDeals: 'Deals for this drug', regulatory: 'Regulatory events', linkedDrugs: 'Drugs in this deal',
      source: 'Source', readSource: 'Read the source', more: 'Show more', loadingMore: 'Loading…',
      showing: '{shown} of {total}', none: 'None recorded.', listFailed: "This list couldn't load.", with: 'with {name}',
      website: 'Website',
    },
    zh: {
      back: '返回', ask: '问 VEXA', askPrompt: '介绍一下{name}的关键情况', openSite: '在网站中打开',
      signedOut: '请先登录 VEXA 再查看。', signIn: '登录', loading: '正在加载…',
      notFound: 'VEXA 中没有这个记录，可能已改名或合并。', failed: '暂时无法加载，稍后会重试。', facts: '概况',
      drugs: '药物', deals: '交易', trials: '临床试验', partners: '拥有权益的公司', licences: '其他公司名下的同一药物',
      linkedDeals: '相关交易', regulatory: '监管事件', linkedDrugs: '交易涉及的药物', source: '来源',
      readSource: '查看来源', more: '显示更多', loadingMore: '正在加载…', showing: '{shown} / {total}',
      none: '暂无记录。', listFailed: '这个列表暂时无法加载。', with: '与 {name}', website: '网址',
    },
  };
  const KINDS = {
    en: { companies: 'Company', assets: 'Drug', deals: 'Deal', clinical: 'Trial', ip: 'Patent' },
    zh: { companies: '公司', assets: '药物', deals: '交易', clinical: '临床', ip: '专利' },
  };
  const ROLES = {
    owner: ['Owner', '持有方'], licensee: ['Licensee', '被许可方'], licensor: ['Licensor', '许可方'],
    originator: ['Originator', '原研方'], partner: ['Partner', '合作方'], licensed_to: ['Licensed to', '许可给'],
    licensed_from: ['Licensed from', '许可自'], subject: ['Main drug', '主要药物'], included: ['Included', '包含'],
  };
  const VALUE_WORDS = {
    dataStatus: { 待读出: 'Awaiting readout', 已读出: 'Read out', 已完成: 'Completed', 进行中: 'Ongoing' },
    outcome: { 进行中: 'Ongoing', 阳性: 'Positive', 阴性: 'Negative', 达到: 'Met', 未达到: 'Not met' },
  };

  // [key, English, Chinese, words]
  const FIELDS = {
    companies: [
      ['客户类型', 'Type', '类型', 'companyType'], ['所处国家', 'Country', '国家', 'country'], ['Ticker', 'Ticker', '股票代码'],
      ['疾病领域', 'Therapy areas', '疾病领域'], ['主要资产或技术平台的类型', 'Main modality', '主要技术平台'],
      ['核心产品的阶段', 'Lead stage', '核心产品阶段'], ['核心资产主要适应症', 'Lead indications', '核心适应症'],
      ['市值/估值', 'Market value', '市值/估值'], ['年收入', 'Revenue', '年收入'], ['现金', 'Cash', '现金'],
      ['母公司', 'Parent company', '母公司'], ['英文名', 'English name', '英文名'], ['中文名', 'Chinese name', '中文名'],
      ['曾用名', 'Former names', '曾用名'],
    ],
    assets: [
      ['所属客户', 'Company', '所属公司'], ['临床阶段', 'Stage', '临床阶段'], ['靶点', 'Target', '靶点'],
      ['作用机制(MOA)', 'Mechanism', '作用机制'], ['技术平台类别', 'Modality', '技术平台'], ['给药途径', 'Route', '给药途径'],
      ['疾病领域', 'Therapy area', '疾病领域'], ['适应症', 'Indications', '适应症'], ['英文通用名', 'Generic name', '英文通用名'],
      ['中文通用名', 'Chinese generic name', '中文通用名'], ['商品名', 'Brand name', '商品名'], ['内部代号', 'Code', '内部代号'],
      ['资产代号', 'Code', '资产代号'], ['下一个临床节点', 'Next milestone', '下一个临床节点'],
      ['节点预计时间', 'Milestone expected', '节点预计时间'], ['监管状态', 'Regulatory status', '监管状态'],
      ['关键试验名称', 'Key trial', '关键试验'],
    ],
    deals: [
      ['交易类型', 'Type', '交易类型', 'dealType'], ['买方公司', 'Buyer / licensee', '买方'],
      ['卖方/合作方', 'Seller / partner', '卖方/合作方'], ['资产名称', 'Asset', '资产'], ['靶点', 'Target', '靶点'],
      ['临床阶段', 'Stage at signing', '临床阶段'], ['适应症', 'Indications', '适应症'], ['技术平台', 'Modality', '技术平台'],
      ['宣布日期', 'Announced', '宣布日期'], ['首付款($M)', 'Upfront', '首付款', 'money'],
      ['里程碑总额($M)', 'Milestones', '里程碑总额', 'money'], ['交易总额($M)', 'Total value', '交易总额', 'money'],
      ['特许权结构', 'Royalties', '特许权结构'],
    ],
    clinical: [
      ['试验ID', 'Registry ID', '试验编号'], ['资产名称', 'Drug', '药物'], ['公司名称', 'Company', '公司'],
      ['临床期次', 'Phase', '临床期次'], ['适应症', 'Indication', '适应症'], ['试验设计类型', 'Design', '试验设计'],
      ['总入组人数', 'Enrolment', '总入组人数'], ['臂名称', 'Arm', '臂名称'], ['给药方案', 'Dosing', '给药方案'],
      ['主要终点名称', 'Primary endpoint', '主要终点'], ['主要终点_HR', 'Hazard ratio', 'HR'], ['主要终点_p值', 'p-value', 'p 值'],
      ['主要终点_CI95', '95% CI', '95% CI'], ['主要终点达成', 'Endpoint met', '主要终点达成'],
      ['数据状态', 'Data status', '数据状态', 'dataStatus'], ['结果判定', 'Outcome', '结果判定', 'outcome'],
      ['下一个催化剂', 'Next catalyst', '下一个催化剂'], ['催化剂预计时间', 'Catalyst expected', '催化剂预计时间'],
      ['数据来源', 'Data from', '数据来源'],
    ],
    ip: [
      ['专利持有人', 'Holder', '专利持有人'], ['关联公司', 'Company', '关联公司'], ['关联资产', 'Drug', '关联资产'],
      ['专利类型', 'Type', '专利类型'], ['管辖区', 'Jurisdiction', '管辖区'], ['专利族', 'Family', '专利族'],
      ['申请日', 'Filed', '申请日'], ['授权日', 'Granted', '授权日'], ['到期日', 'Expires', '到期日'],
      ['PTE延期到期日', 'Extended expiry', 'PTE 延期到期日'], ['状态', 'Status', '状态', 'patentStatus'],
    ],
  };
  const PASSAGES = {
    companies: [['主要核心pipeline的名字', 'Core pipeline', '核心管线']],
    assets: [['资产描述', 'About this drug', '药物简介'], ['竞品情况', 'Competition', '竞品情况']],
    deals: [['里程碑节点', 'Milestones by stage', '里程碑节点']],
    clinical: [['主要终点定义', 'Primary endpoint definition', '主要终点定义'], ['关键AE描述', 'Key adverse events', '关键不良事件']],
    ip: [['权利要求摘要', 'Claims summary', '权利要求摘要']],
  };
  const ENGLISH_COPY = {
    客户名称: 'name_i18n', 资产名称: 'name_i18n', 交易名称: 'name_i18n', 新闻标题: 'news_title_i18n',
    适应症: 'indication_i18n', 靶点: 'target_i18n', '作用机制(MOA)': 'moa_i18n', 资产描述: 'description_i18n',
    入选人群: 'population_i18n', 主要终点定义: 'endpoint_def_i18n', 主要终点名称: 'endpoint_name_i18n',
  };

  const shell = window.vexaShell;
  const results = window.vexaResults;
  const lang = shell.language;
  const en = lang === 'en';
  const text = TEXT[lang];
  const { element, fill, invoke } = shell;
  const $ = (selector) => document.querySelector(selector);

  const link = new URLSearchParams(location.search).get('link') || '';
  const kind = (link.split('/')[1] || '').trim();
  const known = Object.prototype.hasOwnProperty.call(FIELDS, kind);

  // ---- values ----
  // Objects read as their JSON text, the same as in the search results.
  const clean = (v) => results.clean(v);

  function readable(value) {
    let t = clean(value);
    if (/^\[.*\]$/s.test(t)) {
      const items = [];
      for (const m of t.matchAll(/'([^']*)'|"([^"]*)"/g)) {
        const item = (m[1] !== undefined ? m[1] : m[2]).trim();
        if (item) items.push(item);
      }
      t = items.join(', ');
    }
    if (t.includes('|')) t = t.split('|').map((p) => p.trim()).filter((p) => p).join(', ');
    return t;
  }

  function pick(record, key) {
    if (en && ENGLISH_COPY[key]) {
      const copy = readable(record[ENGLISH_COPY[key]]);
      if (copy) return copy;
    }
    return readable(record[key]);
  }

  const join = (...parts) => parts.map(clean).filter((p) => p).join(' · ');

  function places(n, digits) {
    return String(Number(n.toFixed(digits)));
  }

  function money(value) {
    const raw = clean(value);
    const amount = Number(raw.replace(/,/g, ''));
    if (raw === '' || !Number.isFinite(amount) || amount < 0) return raw;
    if (en) return amount >= 1000 ? `USD ${places(amount / 1000, 2)}bn` : `USD ${places(amount, 1)}m`;
    return amount >= 100 ? `${places(amount / 100, 2)} 亿美元` : `${places(amount * 100, 0)} 万美元`;
  }

  function terms(row) {
    const upfront = clean(row['首付款($M)']);
    const total = clean(row['交易总额($M)']);
    const parts = [];
    if (en) {
      if (upfront) parts.push(`${money(upfront)} upfront`);
      if (total) parts.push(`up to ${money(total)}`);
      return parts.join(', ');
    }
    if (upfront) parts.push(`首付 ${money(upfront)}`);
    if (total) parts.push(`总额最高 ${money(total)}`);
    return parts.join('，');
  }

  function word(words, value) {
    if (!words) return value;
    if (words === 'money') return money(value);
    if (VALUE_WORDS[words]) return en && VALUE_WORDS[words][value] ? VALUE_WORDS[words][value] : value;
    return results.word(words, value, lang);
  }

  function segment(name) {
    return encodeURIComponent(name).replace(/%20/g, '%2520').replace(/%2F/g, '%252F');
  }

  function recordLink(k, ...names) {
    const cleaned = names.map(clean);
    if (!cleaned.length || cleaned.some((n) => !n)) return null;
    return `/${k}/${cleaned.map(segment).join('/')}`;
  }
  const companyLink = (name) => recordLink('companies', name);
  const drugLink = (company, drug) => recordLink('assets', company, drug);

  function openRecord(target) {
    location.href = `entity.html?link=${encodeURIComponent(target)}`;
  }

  const isWeb = (v) => /^https?:\/\//i.test(clean(v));
  const roleText = (role) => (ROLES[role] ? ROLES[role][en ? 0 : 1] : clean(role));

  // ---- cards ----
  function card(title, cls) {
    const c = element('section', `card record-card${cls ? ` ${cls}` : ''}`);
    const head = element('h2', 'record-card-title');
    head.appendChild(element('span', '', title));
    c.appendChild(head);
    return c;
  }

  function factsCard(record) {
    const linked = {
      companies: { 母公司: (r) => companyLink(pick(r, '母公司')) },
      assets: { 所属客户: (r) => companyLink(pick(r, '所属客户')) },
      deals: { 买方公司: (r) => companyLink(pick(r, '买方公司')), '卖方/合作方': (r) => companyLink(pick(r, '卖方/合作方')) },
      clinical: { 公司名称: (r) => companyLink(pick(r, '公司名称')), 资产名称: (r) => drugLink(pick(r, '公司名称'), pick(r, '资产名称')) },
      ip: { 关联公司: (r) => companyLink(pick(r, '关联公司')), 关联资产: (r) => drugLink(pick(r, '关联公司'), pick(r, '关联资产')) },
    }[kind];
    const c = card(text.facts, 'record-facts');
    const grid = element('div', 'record-grid');
    const shown = new Set();
    for (const [key, english, chinese, words] of FIELDS[kind]) {
      const label = en ? english : chinese;
      const value = pick(record, key);
      if (!value || shown.has(label)) continue;
      shown.add(label);
      const fact = element('div', 'fact');
      fact.appendChild(element('div', 'fact-label', label));
      const worded = word(words, value);
      const target = linked[key] ? linked[key](record) : null;
      if (target) {
        const b = element('button', 'fact-value fact-link', worded);
        b.type = 'button';
        b.addEventListener('click', () => openRecord(target));
        fact.appendChild(b);
      } else {
        fact.appendChild(element('div', 'fact-value', worded));
      }
      grid.appendChild(fact);
    }
    if (isWeb(record['网址'])) {
      const address = clean(record['网址']);
      const fact = element('div', 'fact');
      fact.appendChild(element('div', 'fact-label', text.website));
      const a = element('a', 'fact-value web-link', address.replace(/^https?:\/\//i, '').replace(/\/$/, ''));
      a.href = address;
      fact.appendChild(a);
      grid.appendChild(fact);
    }
    if (!grid.children.length) return null;
    c.appendChild(grid);
    return c;
  }

  function passageCards(record) {
    const cards = [];
    for (const [key, english, chinese] of PASSAGES[kind]) {
      const value = pick(record, key);
      if (!value) continue;
      const c = card(en ? english : chinese, 'record-passage');
      c.appendChild(element('p', 'record-text', value));
      cards.push(c);
    }
    return cards;
  }

  function sourceCard(record) {
    const headline = pick(record, '新闻标题');
    const address = isWeb(record['来源链接']) ? clean(record['来源链接']) : '';
    if (!headline && !address) return null;
    const c = card(text.source, 'record-source');
    if (headline) c.appendChild(element('p', '', headline));
    if (address) {
      const a = element('a', 'web-link', text.readSource);
      a.href = address;
      c.appendChild(a);
    }
    return c;
  }

  // ---- rows ----
  function rowEl(row) {
    const el = element(row.link ? 'button' : 'div', `record-item${row.link ? ' row-click' : ''}`);
    if (row.link) {
      el.type = 'button';
      el.addEventListener('click', () => openRecord(row.link));
    }
    const words = element('span', 'record-item-words');
    words.appendChild(element('span', 'record-item-title', row.title));
    if (row.sub) words.appendChild(element('span', 'record-item-sub', row.sub));
    el.appendChild(words);
    if (row.right) el.appendChild(element('span', 'record-item-right', row.right));
    if (row.link) el.appendChild(element('span', 'chevron', '›'));
    return el;
  }

  const drugRow = (r) => ({
    title: pick(r, '资产名称'),
    sub: join(readable(r['靶点']), pick(r, '适应症')),
    right: clean(r['临床阶段']),
    link: drugLink(pick(r, '所属客户'), pick(r, '资产名称')),
  });

  function dealRow(r, seenFrom) {
    const buyer = clean(r['买方公司']);
    const seller = clean(r['卖方/合作方']);
    const from = clean(seenFrom);
    let parties;
    if (from && seller === from && buyer) parties = fill(text.with, { name: buyer });
    else if (from && buyer === from && seller) parties = fill(text.with, { name: seller });
    else parties = join(buyer, seller);
    return {
      title: pick(r, '交易名称'),
      sub: join(word('dealType', clean(r['交易类型'])), parties, terms(r)),
      right: clean(r['宣布日期']),
      link: recordLink('deals', pick(r, '交易名称')),
    };
  }

  const trialRow = (r) => ({
    title: clean(r['试验ID']) || clean(r['记录ID']),
    sub: join(clean(r['资产名称']), pick(r, '适应症'), word('dataStatus', clean(r['数据状态']))),
    right: clean(r['临床期次']),
    link: recordLink('clinical', r['记录ID']),
  });

  function rowsCard(title, total, rows, loader) {
    const c = card(title, 'record-list-card');
    const count = total || rows.length;
    if (count) c.querySelector('.record-card-title').appendChild(element('span', 'record-count', String(count)));
    if (!rows.length) {
      c.appendChild(element('p', 'empty', text.none));
      return c;
    }
    const list = element('div', 'record-list');
    c.appendChild(list);
    const foot = element('div', 'record-more');
    const counter = element('span', 'record-counter muted');
    const more = element('button', 'btn record-more-button', text.more);
    more.type = 'button';
    foot.appendChild(counter);
    foot.appendChild(more);
    c.appendChild(foot);
    const all = rows.slice();
    let shown = 0;
    let load = loader;
    const showUpTo = (n) => {
      while (shown < Math.min(n, all.length)) list.appendChild(rowEl(all[shown++]));
      const known = Math.max(total || 0, all.length);
      counter.textContent = fill(text.showing, { shown, total: known });
      counter.hidden = !(known > shown);
      more.hidden = !(all.length > shown || (load && shown < (total || 0)));
    };
    more.addEventListener('click', async () => {
      if (all.length > shown) {
        showUpTo(shown + LIST_ROWS_MORE);
        return;
      }
      if (!load) return;
      more.disabled = true;
      more.textContent = text.loadingMore;
      try {
        const next = await load();
        if (!next || !next.length) load = null;
        else all.push(...next);
      } catch (err) {
        console.error('app_entity_list failed', err);
      }
      more.disabled = false;
      more.textContent = text.more;
      showUpTo(shown + LIST_ROWS_MORE);
    });
    showUpTo(LIST_ROWS_FIRST);
    return c;
  }

  function readPage(answer) {
    if (Array.isArray(answer)) return { rows: answer, total: answer.length, pages: 1 };
    if (answer && typeof answer === 'object') {
      const rows = Array.isArray(answer.items) ? answer.items : Array.isArray(answer.data) ? answer.data : [];
      const total = typeof answer.total === 'number' ? answer.total : rows.length;
      const pages = typeof answer.total_pages === 'number' ? answer.total_pages : 1;
      return { rows, total, pages };
    }
    return { rows: [], total: 0, pages: 1 };
  }

  function lazyList(title, list, toRow) {
    const holder = card(title, 'record-list-card');
    (async () => {
      let first;
      try {
        first = readPage(await invoke('app_entity_list', { link, list, page: 1 }));
      } catch (err) {
        console.error('app_entity_list failed', err);
        const failed = card(title, 'record-list-card');
        failed.appendChild(element('p', 'error-text', text.listFailed));
        holder.replaceWith(failed);
        return;
      }
      let page = 1;
      const loader =
        first.pages > 1
          ? async () => {
              if (page >= first.pages) return [];
              const next = readPage(await invoke('app_entity_list', { link, list, page: page + 1 }));
              page += 1;
              return next.rows.map(toRow);
            }
          : null;
      holder.replaceWith(rowsCard(title, first.total, first.rows.map(toRow), loader));
    })();
    return holder;
  }

  function listCards(record) {
    const cards = [];
    if (kind === 'companies') {
      const name = clean(record['客户名称']);
      cards.push(lazyList(text.drugs, 'assets', drugRow));
      cards.push(lazyList(text.deals, 'deals', (r) => dealRow(r, name)));
      cards.push(lazyList(text.trials, 'trials', trialRow));
    } else if (kind === 'assets') {
      const relations = record.relations && typeof record.relations === 'object' ? record.relations : {};
      const orgs = (Array.isArray(relations.organizations) ? relations.organizations : []).filter((o) => o && clean(o.canonical_name));
      if (orgs.length > 1) {
        const rows = orgs.map((o) => ({
          title: clean(o.canonical_name),
          sub: join(roleText(o.role), o.territory),
          link: !o.entity_subtype || o.entity_subtype === 'company' ? companyLink(o.canonical_name) : null,
        }));
        cards.push(rowsCard(text.partners, 0, rows));
      }
      const licences = Array.isArray(record.licence_links) ? record.licence_links : [];
      if (licences.length) {
        const rows = licences.map((l) => ({
          title: clean(l.name),
          sub: join(l.company, roleText(l.relation), l.territory),
          right: clean(l.stage),
          link: drugLink(l.company, l.name),
        }));
        cards.push(rowsCard(text.licences, 0, rows));
      }
      const deals = Array.isArray(record.linked_deals) ? record.linked_deals : [];
      if (deals.length) cards.push(rowsCard(text.linkedDeals, 0, deals.map((r) => dealRow(r, record['所属客户']))));
      const events = Array.isArray(record.regulatory_events) ? record.regulatory_events : [];
      if (events.length) {
        const rows = events.map((e) => ({
          title: clean(e.event_type).replace(/_/g, ' '),
          sub: join(e.registry_source, e.registry_key),
          right: clean(e.event_date),
        }));
        cards.push(rowsCard(text.regulatory, 0, rows));
      }
      cards.push(lazyList(text.trials, 'trials', trialRow));
    } else if (kind === 'deals') {
      const assets = Array.isArray(record.linked_assets) ? record.linked_assets : [];
      if (assets.length) {
        const rows = assets.map((a) => ({
          title: clean(a.asset_name),
          sub: join(a.company, a.target, roleText(a.role)),
          right: clean(a.stage),
          link: drugLink(a.company, a.asset_name),
        }));
        cards.push(rowsCard(text.linkedDrugs, 0, rows));
      }
    }
    return cards;
  }

  // ---- the record ----
  function nameOf(record) {
    let name = '';
    if (kind === 'companies') name = (en && clean(record.name_i18n)) || (en ? clean(record['英文名']) : '') || clean(record['客户名称']);
    else if (kind === 'assets') name = pick(record, '资产名称');
    else if (kind === 'deals') name = pick(record, '交易名称');
    else if (kind === 'clinical') name = clean(record['试验ID']) || clean(record['记录ID']);
    else if (kind === 'ip') name = clean(record['专利号']);
    return name || (KINDS[lang][kind] || '') || 'VEXA';
  }

  function subtitle(record) {
    switch (kind) {
      case 'companies':
        return join(word('companyType', clean(record['客户类型'])), word('country', clean(record['所处国家'])), record.Ticker);
      case 'assets':
        return join(record['所属客户'], record['临床阶段']);
      case 'deals':
        return join(word('dealType', clean(record['交易类型'])), record['宣布日期']);
      case 'clinical':
        return join(record['资产名称'], record['公司名称'], record['临床期次']);
      case 'ip':
        return join(record['关联公司'], word('patentStatus', clean(record['状态'])));
      default:
        return '';
    }
  }

  let name = '';

  function render(record) {
    const r = record && typeof record === 'object' && !Array.isArray(record) ? record : {};
    name = nameOf(r);
    document.title = `VEXA · ${name}`;
    $('.record-title').textContent = name;
    $('.record-sub').textContent = subtitle(r);
    const body = $('.record-body');
    body.textContent = '';
    if (!known) return;
    const wide = element('div', 'record-wide');
    const facts = factsCard(r);
    if (facts) wide.appendChild(facts);
    for (const c of passageCards(r)) wide.appendChild(c);
    if (kind === 'deals' || kind === 'clinical') {
      const source = sourceCard(r);
      if (source) wide.appendChild(source);
    }
    body.appendChild(wide);
    const lists = listCards(r);
    if (lists.length === 1) body.appendChild(lists[0]);
    else if (lists.length > 1) {
      const columns = element('div', 'record-columns');
      const left = element('div', 'record-column');
      const right = element('div', 'record-column');
      lists.forEach((c, i) => (i % 2 === 0 ? left : right).appendChild(c));
      columns.appendChild(left);
      columns.appendChild(right);
      body.appendChild(columns);
    }
  }

  let retry = null;

  function setState(message) {
    const el = $('.record-state');
    el.textContent = message || '';
    el.hidden = !message;
  }

  async function load() {
    clearTimeout(retry);
    retry = null;
    $('.record-signin').hidden = true;
    let record;
    try {
      record = await invoke('app_entity', { link });
    } catch (err) {
      const code = String(err && err.message !== undefined ? err.message : err);
      if (code === 'signed_out' || code === 'no_region') {
        setState('');
        $('.record-signin').hidden = false;
      } else if (code === 'not_found' || code === 'not a record') {
        setState(text.notFound);
      } else {
        console.error('app_entity failed', err);
        setState(text.failed);
        retry = setTimeout(load, RETRY_MS);
      }
      return;
    }
    setState('');
    render(record);
  }

  function start() {
    for (const el of document.querySelectorAll('[data-text]')) {
      const value = text[el.dataset.text];
      if (value) el.textContent = value;
    }
    const kindEl = $('.record-kind');
    kindEl.textContent = KINDS[lang][kind] || '';
    if (known) kindEl.classList.add(`kind-${kind}`);
    $('.record-back').addEventListener('click', () => {
      if (history.length > 1) history.back();
      else location.href = 'app.html';
    });
    $('.record-site').addEventListener('click', () =>
      invoke('app_open_website', { path: link }).catch((e) => console.error('app_open_website failed', e)),
    );
    $('.record-ask').addEventListener('click', () => {
      location.href = `chat.html?ask=${encodeURIComponent(fill(text.askPrompt, { name }))}`;
    });
    $('.record-signin-button').addEventListener('click', () => shell.signIn());
    $('.record-body').addEventListener('click', (e) => {
      const a = e.target.closest('a[href]');
      if (!a) return;
      e.preventDefault();
      location.href = a.href;
    });
    setState(text.loading);
    shell.mount('search');
    shell.onChange((shared) => {
      if (!$('.record-signin').hidden && !shared.signedOut) load();
    });
    load();
  }

  start();
})();
