// setup.h — the commands of the first-run setup page and the Settings screen
// that it becomes: the setup state, the start-at-login switch, finishing setup.
// Changing the region goes through the region picker (screens.h).
#pragma once

#include "host/dispatch.h"
#include "core/reply.h"

#include <functional>

namespace setup {

// Registers the five commands below; `app_switch_region` opens the region picker.
void add_commands(dispatch::Bodies& bodies);

// `app_setup_state` (plain): {setup_done, lookup_allowed, open_at_login,
// meeting_prep_available, meeting_prep_on}; never fails.
Reply app_setup_state();

// `app_allow_lookup` (plain): null. The look-up needs no permission here.
Reply app_allow_lookup();

// `app_set_open_at_login` (plain): turns the login item on or off; then
// `changed` runs (the tray shows the same switch). Fails with "could not change
// the login item: " and the error.
Reply app_set_open_at_login(bool on, const std::function<void()>& changed = {});

// `app_finish_setup` (plain): records that setup is done; it does not navigate.
Reply app_finish_setup();

}  // namespace setup
