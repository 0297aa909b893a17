// shell.cpp — account, state and sign-in.
#include "shell.h"

#include "api.h"
#include "region.h"
#include "settings.h"

#include <cmath>
#include <stdexcept>

namespace shell {
namespace {

// GET /api/auth/me. A missing field reads as empty text; a present one must be text.
struct Me {
    std::string name;
    std::string email;
};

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

void from_json(const nlohmann::json& j, Balance& b) {
    if (!j.is_object()) throw std::runtime_error("struct Balance: expected an object");
    const auto it = j.find("balance");
    if (it == j.end()) throw std::runtime_error("struct Balance: missing field `balance`");
    if (!it->is_number()) throw std::runtime_error("struct Balance: `balance` is not a number");
    b.balance = it->get<double>();
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// True when the UTF-8 text holds a character that is not Unicode white space.
bool has_visible(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (!is_space(c)) return true;
        i += len;
    }
    return false;
}

}  // namespace

Reply app_account(std::stop_token stop) {
    auto me = api::get<Me>("/api/auth/me", {}, stop);
    if (!me) return Reply::fail(api::error_code(me.error()));
    const auto balance = api::get<Balance>("/api/credits/balance", {}, stop);

    nlohmann::json answer = nlohmann::json::object();
    answer["name"] = has_visible(me->name) ? me->name : me->email;
    // A whole balance is still written as a floating-point number (120.0);
    // a value that is not finite cannot be written and becomes null.
    if (balance && std::isfinite(balance->balance)) answer["credits"] = balance->balance;
    else answer["credits"] = nullptr;
    return Reply::result(std::move(answer));
}

Reply app_state() {
    const auto chosen = settings::load().region;
    nlohmann::json state = nlohmann::json::object();
    if (chosen) {
        state["region"] = std::string(region::word(*chosen));
        state["site"] = region::hosts(*chosen).site_domain;
    } else {
        state["region"] = nullptr;
        state["site"] = nullptr;
    }
    state["lookup_shortcut"] = std::string(lookup_shortcut);
    // Meeting preparation cannot read a calendar on this platform.
    state["meeting_prep_available"] = false;
    state["meeting_prep_on"] = false;
    return Reply::result(std::move(state));
}

Reply app_sign_in(const OpenSiteHome& open_site_home) {
    if (!settings::load().region) return Reply::fail("choose a region first");
    if (open_site_home) {
        if (auto failure = open_site_home()) return Reply::fail(*failure);
    }
    return Reply::result(nullptr);
}

}  // namespace shell
