// defaults.cpp — answers for every endpoint the program calls, so the demo and
// the page tests see a working service before they script anything.
#include "fake_service.h"

namespace fake {
namespace {

using nlohmann::json;

}  // namespace

void install_defaults(FakeService& s) {
    // Account.
    s.on("GET", "/api/auth/me", Answer::json({{"name", "Demo User"}, {"email", "demo@example.com"}}));
    s.on("GET", "/api/credits/balance", Answer::json({{"balance", 120}}));

    // Search and records.
    s.on("GET", "/api/search/global", Answer::json({{"results", {
        {"companies", json::array({
            {{"link", "/companies/Acme%20Bio"}, {"company_en", "Acme Bio"},
             {"display", {{"企业名称", "艾可生物"}, {"所处国家", "US"}}}}})},
        {"assets", json::array({
            {{"link", "/assets/Acme%20Bio/AB-101"},
             {"display", {{"药物名称", "AB-101"}, {"最高研发阶段", "Phase 2"}}}}})}}}}));
    s.on("GET", "/api/companies/*", Answer::json({
        {"英文名", "Acme Bio"}, {"中文名", "艾可生物"}, {"所处国家", "US"}, {"客户类型", "Biotech"},
        {"疾病领域", "Oncology"}, {"核心产品的阶段", "Phase 2"}}));
    for (const char* list : {"assets", "deals", "trials"})
        s.on("GET", std::string("/api/companies/*/") + list,
             Answer::json({{"items", json::array()}, {"page", 1}, {"total", 0}}));
    s.on("GET", "/api/assets/*/*", Answer::json({{"药物名称", "AB-101"}, {"最高研发阶段", "Phase 2"}}));
    s.on("GET", "/api/assets/*/*/trials", Answer::json({{"items", json::array()}, {"page", 1}, {"total", 0}}));
    s.on("GET", "/api/deals/*", Answer::json({{"交易名称", "Acme Bio / Example Pharma"}}));
    s.on("GET", "/api/clinical/*", Answer::json({{"试验标题", "A study of AB-101"}}));
    s.on("GET", "/api/ip/*", Answer::json({{"专利号", "US 1,234,567"}}));

    install_chat_defaults(s);

    install_report_defaults(s);

    // The brief.
    s.on("GET", "/api/me/brief", Answer::json({
        {"counts", {{"pipeline_changes", 1}, {"recent_signals", 1}, {"watched_catalysts", 1}}},
        {"pipeline_changes", json::array({{{"opportunity_name", "Acme Bio licensing"},
                                           {"project_name", "AB-101"}}})},
        {"watched_catalysts", json::array({{{"date", "2024-05-08"}, {"company", "Acme Bio"},
                                            {"asset", "AB-101"}, {"event", "Phase 2 read-out"}}})},
        {"recent_signals", json::array({{{"title", "Acme Bio raises a Series C"}}})}}));

    install_deals_defaults(s);

    // Updates: the running version, so no update is offered.
    s.on("GET", "/desktop/latest.json", Answer::json({
        {"version", "0.5.2"}, {"notes", ""}, {"pub_date", "2024-05-01T00:00:00Z"},
        {"platforms", json::object()}}));
}

}  // namespace fake
