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

    install_record_defaults(s);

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
