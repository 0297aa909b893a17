// shell.cpp — account, state and sign-in.
#include "shell/shell.h"

#include "service/api.h"
#include "today/meetings.h"
#include "service/region.h"
#include "core/settings.h"
#include "platform/text.h"

#include <cmath>
#include <stdexcept>

namespace shell {
namespace {

// GET /api/auth/me. A missing field reads as empty text; a present one must be text.
struct Me {
    std::string name;
    std::string email;
};

// The keys are read in turn, and the conditional picks which member to fill. A JSON null for
// either field counts as present and fails as not text.
void from_json(const nlohmann::json& j, Me& me) {
    if (!j.is_object()) throw std::runtime_error("struct Me: expected an object");
    for (const auto* key : {"name", "email"}) {
        const auto it = j.find(key);
        if (it == j.end()) continue;
        if (!it->is_string()) throw std::runtime_error(std::string("struct Me: `") + key + "` is not text");
        (std::string_view(key) == "name" ? me.name : me.email) = it->get<std::string>();
    }
}

// GET /api/credits/balance; `balance` is required.
struct Balance {
    double balance = 0;
};

// Any JSON number is accepted, so an integer balance such as 120 reads as 120.0.
void from_json(const nlohmann::json& j, Balance& b) {
    if (!j.is_object()) throw std::runtime_error("struct Balance: expected an object");
    const auto it = j.find("balance");
    if (it == j.end()) throw std::runtime_error("struct Balance: missing field `balance`");
    if (!it->is_number()) throw std::runtime_error("struct Balance: `balance` is not a number");
    b.balance = it->get<double>();
}

}  // namespace

// Both commands ignore their arguments, and app_account runs with the default stop token.
void add_commands(dispatch::Bodies& bodies) {
    bodies.emplace_back("app_account", [](const commands::Args&, const dispatch::Caller&) { return app_account(); });
    bodies.emplace_back("app_state", [](const commands::Args&, const dispatch::Caller&) { return app_state(); });
}

Reply app_account(std::stop_token stop) {
    auto me = api::get<Me>("/api/auth/me", {}, stop);
    // Only the account request can fail the reply. A failed balance request still gives an answer,
    // with null credits.
    if (!me) return Reply::fail(api::error_code(me.error()));
    const auto balance = api::get<Balance>("/api/credits/balance", {}, stop);

    nlohmann::json answer = nlohmann::json::object();
    // When platform::text::is_blank reports the name as blank, the email is shown instead, which
    // is itself empty if the service sent neither field.
    answer["name"] = !platform::text::is_blank(me->name) ? me->name : me->email;
    // A whole balance is still written as a floating-point number (120.0);
    // a value that is not finite cannot be written and becomes null.
    if (balance && std::isfinite(balance->balance)) answer["credits"] = balance->balance;
    else answer["credits"] = nullptr;
    return Reply::result(std::move(answer));
}

Reply app_state() {
    const auto chosen = settings::load().region;
    nlohmann::json state = nlohmann::json::object();
    // Region and site are always both set or both null.
    if (chosen) {
        state["region"] = std::string(region::word(*chosen));
        state["site"] = region::hosts(*chosen).site_domain;
    } else {
        state["region"] = nullptr;
        state["site"] = nullptr;
    }
    state["lookup_shortcut"] = std::string(lookup_shortcut);
    // The settings are loaded a second time here, separately from the region read above.
    const auto prep = meetings::prep_state(settings::load());
    state["meeting_prep_available"] = prep.available;
    state["meeting_prep_on"] = prep.on;
    return Reply::result(std::move(state));
}

// An empty callback only checks that a region is chosen. A failure from the callback is passed on
// through Reply::from.
Reply app_sign_in(const OpenSiteHome& open_site_home) {
    if (!settings::load().region) return Reply::fail("choose a region first");
    if (open_site_home) {
        if (auto opened = open_site_home(); !opened) return Reply::from(opened);
    }
    return Reply::result(nullptr);
}

}  // namespace shell
