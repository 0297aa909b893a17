// How a search hit reads (ui/labels.js), run by node on the script the pages
// load: one table of hits and the lines they make on English and Chinese screens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { sourceRoot } from './program.mjs';

const window = {};
vm.runInNewContext(readFileSync(join(sourceRoot, 'ui', 'labels.js'), 'utf8'), { window, TextEncoder });
const { labels, tag, word } = window.vexaResults;

const company = { link: '/companies/Acme%20Bio', company_en: 'Acme Bio', display: { 客户名称: '艾可生物', 客户类型: '投资机构', 所处国家: '美国' } };

// [what, category, hit, language, main line, second line]
const cases = [
  ['a company by its English name', 'companies', company, 'en', 'Acme Bio', 'Investor · United States'],
  ['a company on a Chinese screen', 'companies', company, 'zh', '艾可生物', '投资机构 · 美国'],
  ['values without an English word stay', 'companies', { display: { 客户名称: 'X', 客户类型: 'Biotech', 所处国家: 'Atlantis' } }, 'en', 'X', 'Biotech · Atlantis'],
  ['a drug with its English company', 'assets', { company_en: 'Acme Bio', display: { 资产名称: 'AB-101', 所属客户: '艾可', 临床阶段: 'Phase 2' } }, 'en', 'AB-101', 'Acme Bio · Phase 2'],
  ['a drug on a Chinese screen', 'assets', { company_en: 'Acme Bio', display: { 资产名称: 'AB-101', 所属客户: '艾可', 临床阶段: 'Phase 2' } }, 'zh', 'AB-101', '艾可 · Phase 2'],
  ['a drug named by its text', 'assets', { display: { 文本: ' AB-7 ', 临床阶段: null } }, 'en', 'AB-7', ''],
  ['a trial by its id', 'clinical', { display: { 试验ID: 'NCT01', 资产名称: 'AB-101', 临床期次: 'Phase 1' } }, 'en', 'NCT01', 'AB-101 · Phase 1'],
  ['a trial by its record id', 'clinical', { display: { 记录ID: 'R-9', 资产名称: 'AB-101' } }, 'en', 'R-9', 'AB-101'],
  // Without an id the drug is the main line, and is not said twice.
  ['a trial without an id, with its phase', 'clinical', { link: '/clinical/x', display: { 资产名称: 'AB-101', 临床期次: 'Phase 2' } }, 'en', 'AB-101', 'Phase 2'],
  ['a trial with neither id nor phase names its link', 'clinical', { link: '/clinical/AB_12_arm0', display: { 资产名称: 'AB-101' } }, 'en', 'AB-101', 'AB 12 arm0'],
  ['the link decoded', 'clinical', { link: '/clinical/AB%20x_1', display: { 资产名称: 'AB' } }, 'en', 'AB', 'AB x 1'],
  ['a link that cannot be decoded, as it is', 'clinical', { link: '/clinical/AB%E0%A4', display: { 资产名称: 'AB' } }, 'en', 'AB', 'AB%E0%A4'],
  ['a deal', 'deals', { display: { 交易名称: 'Acme / Beta', 交易类型: '合作', 宣布日期: '2024-05-01' } }, 'en', 'Acme / Beta', 'Collaboration · 2024-05-01'],
  ['a deal on a Chinese screen', 'deals', { display: { 交易名称: 'Acme / Beta', 交易类型: '合作', 宣布日期: '2024-05-01' } }, 'zh', 'Acme / Beta', '合作 · 2024-05-01'],
  // 买 (E4 B9 B0) before 交 (E4 BA A4) before 宣 (E5 AE A3), and no English words.
  ['a deal without a name reads its values in key order', 'deals', { display: { 宣布日期: '2024-05-01', 交易类型: '合作', 买方: 'Acme' } }, 'en', 'Acme', '合作 · 2024-05-01'],
  ['a patent', 'ip', { display: { 专利号: 'US 1,234,567', 关联公司: 'Acme', 状态: '审查中' } }, 'en', 'US 1,234,567', 'Acme · Pending'],
  ['a patent on a Chinese screen', 'ip', { display: { 专利号: 'US 1', 状态: '有效' } }, 'zh', 'US 1', '有效'],
  // In byte order "10" comes before "2", where JavaScript puts "2" first; blanks are skipped.
  ['an unknown category', 'news', { display: { 2: 'two', 10: 'ten', b: '  ', a: 'alpha' } }, 'en', 'ten', 'two · alpha'],
  ['objects as their JSON text', 'news', { display: { a: { n: 1 }, b: [1, 2] } }, 'en', '{"n":1}', '[1,2]'],
  ['a hit without its display', 'companies', { link: '/companies/x' }, 'en', '', ''],
  ['a display that is a list counts as none', 'deals', { display: ['x'] }, 'en', '', ''],
];

test('hits read as their kind says, on English and Chinese screens', () => {
  for (const [what, category, hit, language, primary, secondary] of cases) {
    assert.deepEqual({ ...labels(category, hit, language) }, { primary, secondary }, what);
  }
});

test('words and tags', () => {
  const words = [
    ['dealType', '合作', 'en', 'Collaboration'],
    ['dealType', '合作', 'zh', '合作'],
    ['country', ' 美国 ', 'en', 'United States'],
    ['patentStatus', '已过期', 'en', 'Expired'],
    ['companyType', '学术/医院', 'en', 'Academic / hospital'],
    ['stage', ' Phase 2 ', 'en', 'Phase 2'],
    ['country', null, 'en', ''],
    // Only the map's own entries, never what every object has.
    ['country', 'toString', 'en', 'toString'],
  ];
  for (const [kind, value, language, expected] of words) assert.equal(word(kind, value, language), expected, `${kind} ${value} ${language}`);
  const tags = [
    ['companies', 'en', 'Company'],
    ['clinical', 'zh', '临床'],
    ['ip', 'fr', 'Patent'],
    ['news', 'en', 'VEXA'],
    ['news', 'zh', 'VEXA'],
    ['toString', 'en', 'VEXA'],
  ];
  for (const [category, language, expected] of tags) assert.equal(tag(category, language), expected, `${category} ${language}`);
});
