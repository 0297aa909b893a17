// defaults_records.cpp — the database's standing answers: the global search and
// the records behind its hits, keyed by the service's own column names, so that
// the palette, the look-up panel and the record screen read as they do on the
// real service. One company (Acme Bio) with its drug AB-101, the licence of that
// drug to Northwind Pharma, its Phase 2 trial and its patent; any other name of a
// kind gets the same record, except Northwind Pharma, the other party.
#include "fake_service.h"

namespace fake {
namespace {

using nlohmann::json;

// The deal's name is shared by deal_row and the search hit's display, but the search hit's link
// spells the same name percent-encoded by hand, so a change here must be repeated in that link.
const char* const kDeal = "AB-101 licence to Northwind Pharma";

// List-row shape of an asset, also the first item of company_drugs. Fields with several values
// join them with "|", and the i18n copy keeps the same order, so splitting both on "|" pairs them
// up: two indications in each here.
json drug_row() {
    return {{"资产名称", "AB-101"}, {"name_i18n", "AB-101"}, {"所属客户", "Acme Bio"}, {"靶点", "HER2"},
            {"适应症", "HER2突变非小细胞肺癌|HER2阳性乳腺癌"},
            {"indication_i18n", "HER2-mutant NSCLC|HER2-positive breast cancer"}, {"临床阶段", "Phase 2"}};
}

// One row feeds the company's deal list, the asset's linked_deals, the partner company's deal list
// and the base of deal(), so every screen shows the same name and sums. Money fields are strings
// in millions with thousands separators; the total is upfront plus milestones, 150 + 1,200 =
// 1,350.
json deal_row() {
    // No English copy of the name: on English screens a deal's asset would read it too.
    return {{"交易名称", kDeal}, {"交易类型", "许可"}, {"买方公司", "Northwind Pharma"},
            {"卖方/合作方", "Acme Bio"}, {"首付款($M)", "150"}, {"里程碑总额($M)", "1,200"},
            {"交易总额($M)", "1,350"}, {"宣布日期", "2024-03-18"}};
}

// Both ID fields hold the same number, which also keys the search hit's /clinical link. This row
// is the first item of company_trials, the only item of the asset's trial list and the base of
// trial().
json trial_row() {
    return {{"试验ID", "NCT09990101"}, {"记录ID", "NCT09990101"}, {"资产名称", "AB-101"},
            {"适应症", "HER2突变非小细胞肺癌"}, {"indication_i18n", "HER2-mutant NSCLC"},
            {"数据状态", "待读出"}, {"临床期次", "Phase 2"}};
}

// Full company record, served for every company name except the partner, whose own routes are
// added later. 核心资产主要适应症 is one string written like a list, not a JSON array. The pipeline text
// names the same three assets that company_drugs lists.
json company() {
    return {{"客户名称", "Acme Bio"}, {"name_i18n", "Acme Bio"}, {"英文名", "Acme Bio"}, {"中文名", "艾可生物"},
            {"客户类型", "Biotech"}, {"所处国家", "中国"}, {"Ticker", "ACMB"},
            {"疾病领域", "Oncology|Immunology"}, {"主要资产或技术平台的类型", "ADC"},
            {"核心产品的阶段", "Phase 2"}, {"核心资产主要适应症", "['NSCLC', 'HER2+ breast cancer']"},
            {"市值/估值", "USD 1.2bn"}, {"年收入", "USD 35m"}, {"现金", "USD 410m"},
            {"曾用名", "Acme Biologics"}, {"网址", "https://acmebio.example.com/"},
            {"主要核心pipeline的名字",
             "AB-101 (HER2 ADC, Phase 2 in NSCLC and breast cancer); AB-205 (TROP2 ADC, Phase 1); "
             "AB-310 (CLDN18.2 x CD3 bispecific, preclinical)"}};
}

// Each extra asset belongs to the same company and follows the list-row shape of drug_row, with a
// "|"-joined target in the third.
json company_drugs() {
    json second = {{"资产名称", "AB-205"}, {"name_i18n", "AB-205"}, {"所属客户", "Acme Bio"}, {"靶点", "TROP2"},
                   {"适应症", "三阴性乳腺癌"}, {"indication_i18n", "Triple-negative breast cancer"},
                   {"临床阶段", "Phase 1"}};
    json third = {{"资产名称", "AB-310"}, {"name_i18n", "AB-310"}, {"所属客户", "Acme Bio"},
                  {"靶点", "CLDN18.2|CD3"}, {"适应症", "胃癌"}, {"indication_i18n", "Gastric cancer"},
                  {"临床阶段", "Preclinical"}};
    // Paged envelope: total equals the three items given and total_pages is 1.
    return {{"items", json::array({drug_row(), second, third})}, {"page", 1}, {"total", 3}, {"total_pages", 1}};
}

json company_deals() {
    // The financing row has only a total, with no upfront or milestone fields, and a different
    // 交易类型 from the licence row.
    json financing = {{"交易名称", "Acme Bio Series C"}, {"交易类型", "融资"},
                      {"买方公司", "Harbor Life Ventures"}, {"卖方/合作方", "Acme Bio"}, {"交易总额($M)", "180"},
                      {"宣布日期", "2023-09-05"}};
    return {{"items", json::array({deal_row(), financing})}, {"page", 1}, {"total", 2}, {"total_pages", 1}};
}

json company_trials() {
    // The second trial belongs to the company's second asset, so the list mixes assets.
    json second = {{"试验ID", "NCT09990102"}, {"记录ID", "NCT09990102"}, {"资产名称", "AB-205"},
                   {"适应症", "实体瘤"}, {"indication_i18n", "Solid tumours"}, {"数据状态", "进行中"},
                   {"临床期次", "Phase 1"}};
    return {{"items", json::array({trial_row(), second})}, {"page", 1}, {"total", 2}, {"total_pages", 1}};
}

// Full asset record, served for every company and asset pair. The partner shows up twice: as
// licensee under relations and as the licence_links entry. linked_deals reuses deal_row, so it
// matches the deal record and the deal search hit. The regulatory event matches the 监管状态 text.
json drug() {
    return {
        {"资产名称", "AB-101"}, {"name_i18n", "AB-101"}, {"所属客户", "Acme Bio"}, {"临床阶段", "Phase 2"},
        {"靶点", "HER2"}, {"作用机制(MOA)", "靶向HER2的抗体偶联药物，携带拓扑异构酶I抑制剂载荷"},
        {"moa_i18n", "HER2-directed antibody-drug conjugate with a topoisomerase I inhibitor payload"},
        {"技术平台类别", "ADC"}, {"给药途径", "IV"}, {"疾病领域", "Oncology"},
        {"适应症", "HER2突变非小细胞肺癌|HER2阳性乳腺癌"},
        {"indication_i18n", "HER2-mutant NSCLC|HER2-positive breast cancer"}, {"内部代号", "AB-101"},
        {"下一个临床节点", "Phase 2 topline ORR"}, {"节点预计时间", "Q3 2026"}, {"监管状态", "FDA Fast Track"},
        {"关键试验名称", "HORIZON-201"},
        {"资产描述", "AB-101 是艾可生物的核心资产，一种靶向HER2的抗体偶联药物，正在HER2突变非小细胞肺癌中开展II期研究。"},
        {"description_i18n",
         "AB-101 is Acme Bio's lead asset, a HER2-directed ADC in a Phase 2 study in HER2-mutant NSCLC. "
         "Rights outside China were licensed to Northwind Pharma in 2024."},
        {"竞品情况", "Competes with approved HER2 ADCs in breast cancer; few options in HER2-mutant NSCLC."},
        {"relations", {{"organizations", json::array({
            {{"canonical_name", "Acme Bio"}, {"role", "owner"}, {"territory", "China"}, {"entity_subtype", "company"}},
            {{"canonical_name", "Northwind Pharma"}, {"role", "licensee"}, {"territory", "Worldwide ex-China"},
             {"entity_subtype", "company"}}})}}},
        {"licence_links", json::array({
            {{"name", "NW-101"}, {"company", "Northwind Pharma"}, {"relation", "licensed_from"},
             {"territory", "Worldwide ex-China"}, {"stage", "Phase 2"}}})},
        {"linked_deals", json::array({deal_row()})},
        {"regulatory_events", json::array({
            {{"event_type", "fast_track_designation"}, {"registry_source", "FDA"}, {"registry_key", "IND 165432"},
             {"event_date", "2024-06-12"}}})}};
}

json deal() {
    // deal_row gives the shared fields, and update merges the rest in.
    json d = deal_row();
    // update replaces keys that already exist, but none of these are in deal_row, so the row's
    // values all survive. Unlike drug(), 适应症 here holds one indication, not the asset's two.
    d.update({{"资产名称", "AB-101"}, {"靶点", "HER2"}, {"临床阶段", "Phase 2"},
              {"适应症", "HER2突变非小细胞肺癌"}, {"indication_i18n", "HER2-mutant NSCLC"}, {"技术平台", "ADC"},
              {"特许权结构", "Tiered royalties from high single digits to low teens"},
              {"里程碑节点", "USD 200m on development milestones through approval; USD 1.0bn on sales milestones."},
              {"新闻标题", "Northwind Pharma licenses Acme Bio's HER2 ADC outside China"},
              {"来源链接", "https://acmebio.example.com/news/northwind-licence"},
              {"linked_assets", json::array({{{"asset_name", "AB-101"}, {"company", "Acme Bio"}, {"target", "HER2"},
                                              {"role", "subject"}, {"stage", "Phase 2"}}})}});
    return d;
}

json trial() {
    // Same pattern as deal(): the detail record starts from the list row, so its IDs and
    // indication match the trial list entries.
    json t = trial_row();
    t.update({{"公司名称", "Acme Bio"}, {"试验设计类型", "Open-label, single-arm"}, {"总入组人数", "120"},
              {"臂名称", "AB-101 5.4 mg/kg"}, {"给药方案", "5.4 mg/kg IV every 3 weeks"},
              {"主要终点名称", "客观缓解率"}, {"endpoint_name_i18n", "Objective response rate"},
              {"结果判定", "进行中"}, {"下一个催化剂", "Topline ORR"}, {"催化剂预计时间", "Q3 2026"},
              {"数据来源", "ClinicalTrials.gov"},
              {"主要终点定义", "经盲态独立中心评估、按RECIST 1.1标准判定的客观缓解率"},
              {"endpoint_def_i18n", "Objective response rate by blinded independent central review per RECIST 1.1"},
              {"关键AE描述", "Interstitial lung disease in 4% of patients (grade 3 or higher in 1%); nausea and neutropenia."},
              {"新闻标题", "Acme Bio doses first patient in HORIZON-201"},
              {"来源链接", "https://acmebio.example.com/news/horizon-201"}});
    return t;
}

// Served for any /api/ip/ key. The search hit links with the number's spaces and commas removed,
// while 专利号 keeps them, so the link key and the field differ.
json patent() {
    return {{"专利号", "US 12,345,678 B2"}, {"专利持有人", "Acme Bio"}, {"关联公司", "Acme Bio"},
            {"关联资产", "AB-101"}, {"专利类型", "Composition of matter"}, {"管辖区", "US"},
            {"专利族", "WO 2022/123456"}, {"申请日", "2021-09-14"}, {"授权日", "2024-11-05"},
            {"到期日", "2041-09-14"}, {"PTE延期到期日", "2043-06-30"}, {"状态", "有效"},
            {"权利要求摘要",
             "An antibody-drug conjugate of an anti-HER2 antibody and a topoisomerase I inhibitor joined by a "
             "cleavable linker, with a drug-to-antibody ratio of 7 to 8."}};
}

// The partner's record is smaller than company(): it has no 中文名, pipeline, cash, revenue of the
// same form or former name, so the record screen meets absent fields.
json other_party() {
    return {{"客户名称", "Northwind Pharma"}, {"name_i18n", "Northwind Pharma"}, {"英文名", "Northwind Pharma"},
            {"客户类型", "Pharma"}, {"所处国家", "美国"}, {"Ticker", "NWP"}, {"疾病领域", "Oncology|Cardiology"},
            {"市值/估值", "USD 48bn"}, {"年收入", "USD 9.6bn"}, {"网址", "https://northwind.example.com/"}};
}

// Results are grouped by kind. Each hit has a site link with spaces percent-encoded and a small
// display map. Only company and asset hits carry company_en. The two company hits are the two
// parties to the licence.
json search() {
    json company_hit = {{"link", "/companies/Acme%20Bio"}, {"company_en", "Acme Bio"},
                        {"display", {{"客户名称", "Acme Bio"}, {"客户类型", "Biotech"}, {"所处国家", "中国"}}}};
    json partner_hit = {{"link", "/companies/Northwind%20Pharma"}, {"company_en", "Northwind Pharma"},
                        {"display", {{"客户名称", "Northwind Pharma"}, {"客户类型", "Pharma"}, {"所处国家", "美国"}}}};
    json drug_hit = {{"link", "/assets/Acme%20Bio/AB-101"}, {"company_en", "Acme Bio"},
                     {"display", {{"资产名称", "AB-101"}, {"所属客户", "Acme Bio"}, {"临床阶段", "Phase 2"}}}};
    json trial_hit = {{"link", "/clinical/NCT09990101"},
                      {"display", {{"试验ID", "NCT09990101"}, {"资产名称", "AB-101"}, {"临床期次", "Phase 2"}}}};
    json deal_hit = {{"link", "/deals/AB-101%20licence%20to%20Northwind%20Pharma"},
                     {"display", {{"交易名称", kDeal}, {"交易类型", "许可"}, {"宣布日期", "2024-03-18"}}}};
    json patent_hit = {{"link", "/ip/US12345678B2"},
                       {"display", {{"专利号", "US 12,345,678 B2"}, {"关联公司", "Acme Bio"}, {"状态", "有效"}}}};
    return {{"results", {{"companies", json::array({company_hit, partner_hit})},
                         {"assets", json::array({drug_hit})},
                         {"clinical", json::array({trial_hit})},
                         {"deals", json::array({deal_hit})},
                         {"ip", json::array({patent_hit})}}}};
}

}  // namespace

void install_record_defaults(FakeService& s) {
    s.on("GET", "/api/search/global", Answer::json(search()));
    s.on("GET", "/api/companies/*", Answer::json(company()));
    s.on("GET", "/api/companies/*/assets", Answer::json(company_drugs()));
    s.on("GET", "/api/companies/*/deals", Answer::json(company_deals()));
    s.on("GET", "/api/companies/*/trials", Answer::json(company_trials()));
    // Set after the routes for any name, so that they take the other party's name first.
    s.on("GET", "/api/companies/Northwind%20Pharma", Answer::json(other_party()));
    // The partner's sub-lists take other shapes than the defaults. Assets come as a bare array,
    // deals as items and total with no page fields, and trials as an empty array.
    s.on("GET", "/api/companies/Northwind%20Pharma/assets",
         Answer::json(json::array({{{"资产名称", "NW-101"}, {"所属客户", "Northwind Pharma"}, {"靶点", "HER2"},
                                    {"适应症", "HER2-mutant NSCLC"}, {"临床阶段", "Phase 2"}}})));
    s.on("GET", "/api/companies/Northwind%20Pharma/deals",
         Answer::json({{"items", json::array({deal_row()})}, {"total", 1}}));
    s.on("GET", "/api/companies/Northwind%20Pharma/trials", Answer::json(json::array()));
    // Two wildcard segments, company then asset name: every pair gets the same asset record.
    s.on("GET", "/api/assets/*/*", Answer::json(drug()));
    // This list wraps its rows in "data" rather than "items".
    s.on("GET", "/api/assets/*/*/trials", Answer::json({{"data", json::array({trial_row()})}, {"total", 1}}));
    s.on("GET", "/api/deals/*", Answer::json(deal()));
    s.on("GET", "/api/clinical/*", Answer::json(trial()));
    s.on("GET", "/api/ip/*", Answer::json(patent()));
}

}  // namespace fake
