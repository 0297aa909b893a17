// setup.cpp — first-run setup and settings.
#include "shell/setup.h"

#include "today/meetings.h"
#include "platform/login_item.h"
#include "shell/screens.h"
#include "core/settings.h"
#include "frame/tray.h"

namespace setup {

// app_set_open_at_login gets tray::refresh as its callback, so the tray's switch follows the
// change. app_switch_region replies null at once, while the picker opens later on the UI thread.
void add_commands(dispatch::Bodies& bodies) {
    using A = const commands::Args&;
    using C = const dispatch::Caller&;
    bodies.emplace_back("app_allow_lookup", [](A, C) { return app_allow_lookup(); });
    bodies.emplace_back("app_finish_setup", [](A, C) { return app_finish_setup(); });
    bodies.emplace_back("app_set_open_at_login", [](A a, C) { return app_set_open_at_login(a.boolean("on"), tray::refresh); });
    bodies.emplace_back("app_setup_state", [](A, C) { return app_setup_state(); });
    bodies.emplace_back("app_switch_region", [](A, C) {
        windows::open_region_picker();
        return Reply::result(nullptr);
    });
}

// lookup_allowed is always true, matching app_allow_lookup. The settings are loaded twice: once
// for setup_done and once for the meeting-prep state.
Reply app_setup_state() {
    nlohmann::json state;
    state["setup_done"] = settings::load().setup_done;
    state["lookup_allowed"] = true;
    state["open_at_login"] = platform::login_item::is_on();
    const auto prep = meetings::prep_state(settings::load());
    state["meeting_prep_available"] = prep.available;
    state["meeting_prep_on"] = prep.on;
    return Reply::result(std::move(state));
}

Reply app_allow_lookup() { return Reply::result(nullptr); }

Reply app_set_open_at_login(bool on, const std::function<void()>& changed) {
    if (auto done = platform::login_item::set(on); !done) {
        return Reply::fail("could not change the login item: " + done.error().text);
    }
    // This runs only after the login item has changed; a failure returns before it.
    if (changed) changed();
    return Reply::result(nullptr);
}

Reply app_finish_setup() {
    // The reply carries whatever result settings::update gives, including a failure.
    return Reply::from(settings::update([](Settings& s) { s.setup_done = true; }));
}

}  // namespace setup
