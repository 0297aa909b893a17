// How a hit of the VEXA database reads in one or two lines, and English words
// for the values the service stores in Chinese. Shared by the search palette,
// the look-up panel and the record screen; it only computes strings, which its
// callers set as text.
'use strict';

(() => {
  const COMPANY_TYPE = {
    医疗器械: 'Medical devices',
    '学术/医院': 'Academic / hospital',
    待核实: 'To be verified',
    投资机构: 'Investor',
  };
  const DEAL_TYPE = {
    融资: 'Financing',
    合作: 'Collaboration',
    许可: 'License',
    收购: 'Acquisition',
    投资: 'Investment',
    期权: 'Option',
    共同开发: 'Co-development',
    商业化: 'Commercialization',
    并购: 'M&A',
  };
  const PATENT_STATUS = { 有效: 'Active', 失效: 'Lapsed', 已过期: 'Expired', 审查中: 'Pending' };
  const COUNTRY = {
    美国: 'United States', 中国: 'China', 德国: 'Germany', 英国: 'United Kingdom', 韩国: 'South Korea',
    瑞典: 'Sweden', 法国: 'France', 荷兰: 'Netherlands', 日本: 'Japan', 加拿大: 'Canada',
    瑞士: 'Switzerland', 印度: 'India', 澳大利亚: 'Australia', 意大利: 'Italy', 以色列: 'Israel',
    丹麦: 'Denmark', 西班牙: 'Spain', 比利时: 'Belgium', 芬兰: 'Finland', 新加坡: 'Singapore',
    奥地利: 'Austria', 爱尔兰: 'Ireland', 巴西: 'Brazil', 台湾: 'Taiwan', 挪威: 'Norway',
    冰岛: 'Iceland', 新西兰: 'New Zealand', 香港: 'Hong Kong', 波兰: 'Poland', 葡萄牙: 'Portugal',
    捷克: 'Czech Republic', 希腊: 'Greece', 匈牙利: 'Hungary', 土耳其: 'Turkey', 俄罗斯: 'Russia',
    南非: 'South Africa', 墨西哥: 'Mexico', 阿根廷: 'Argentina', 智利: 'Chile', 阿联酋: 'United Arab Emirates',
    沙特阿拉伯: 'Saudi Arabia', 泰国: 'Thailand', 马来西亚: 'Malaysia', 印度尼西亚: 'Indonesia', 越南: 'Vietnam',
    菲律宾: 'Philippines',
  };
  const MAPS = { country: COUNTRY, companyType: COMPANY_TYPE, dealType: DEAL_TYPE, patentStatus: PATENT_STATUS };

  const TAGS = {
    en: { companies: 'Company', assets: 'Drug', clinical: 'Trial', deals: 'Deal', ip: 'Patent', other: 'VEXA' },
    zh: { companies: '公司', assets: '药物', clinical: '临床', deals: '交易', ip: '专利', other: 'VEXA' },
  };

  const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

  // Null and undefined read as nothing; objects read as their JSON text, so a
  // value reads the same here and on the record screen.
  function clean(value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'object') {
      try {
        return JSON.stringify(value).trim();
      } catch (e) {
        return '';
      }
    }
    return String(value).trim();
  }

  function join(...parts) {
    return parts.map(clean).filter((p) => p !== '').join(' · ');
  }

  function word(kind, value, language) {
    const cleaned = clean(value);
    const map = MAPS[kind];
    if (language === 'en' && map && has(map, cleaned)) return map[cleaned];
    return cleaned;
  }

  function tag(category, language) {
    const table = TAGS[language] || TAGS.en;
    return has(table, category) && category !== 'other' ? table[category] : table.other;
  }

  // The record a link names: its last segment, percent-decoded, "_" as blanks.
  function linkName(link) {
    const raw = String(link || '');
    const last = raw.slice(raw.lastIndexOf('/') + 1);
    let decoded;
    try {
      decoded = decodeURIComponent(last);
    } catch (e) {
      decoded = last;
    }
    return decoded.replace(/_/g, ' ');
  }

  // Keys in ascending order of their UTF-8 bytes, as the native side hands them over
  // (JavaScript would put integer-like keys first).
  const encoder = new TextEncoder();
  function byteOrder(a, b) {
    const x = encoder.encode(a);
    const y = encoder.encode(b);
    for (let i = 0; i < x.length && i < y.length; i++) if (x[i] !== y[i]) return x[i] - y[i];
    return x.length - y.length;
  }

  function anyOther(d) {
    const values = Object.keys(d)
      .sort(byteOrder)
      .map((k) => clean(d[k]))
      .filter((v) => v !== '');
    return { primary: values[0] || '', secondary: values.slice(1).join(' · ') };
  }

  function labels(category, hit, language) {
    const h = hit && typeof hit === 'object' ? hit : {};
    const d = h.display && typeof h.display === 'object' && !Array.isArray(h.display) ? h.display : {};
    const english = language === 'en' ? clean(h.company_en) : '';
    let primary = '';
    let secondary = '';
    switch (category) {
      case 'companies':
        primary = english || clean(d['客户名称']);
        secondary = join(word('companyType', d['客户类型'], language), word('country', d['所处国家'], language));
        break;
      case 'assets':
        primary = clean(d['资产名称']) || clean(d['文本']);
        secondary = join(english || clean(d['所属客户']), d['临床阶段']);
        break;
      case 'clinical': {
        const id = clean(d['试验ID']) || clean(d['记录ID']);
        const phase = clean(d['临床期次']);
        primary = id || clean(d['资产名称']);
        if (!id && !phase) secondary = linkName(h.link);
        else secondary = join(id ? d['资产名称'] : '', phase);
        break;
      }
      case 'deals':
        primary = clean(d['交易名称']);
        secondary = join(word('dealType', d['交易类型'], language), d['宣布日期']);
        break;
      case 'ip':
        primary = clean(d['专利号']);
        secondary = join(d['关联公司'], word('patentStatus', d['状态'], language));
        break;
      default:
        return anyOther(d);
    }
    if (!primary) return anyOther(d);
    return { primary, secondary };
  }

  window.vexaResults = { labels, tag, word, clean };
})();
