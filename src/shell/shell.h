// shell.h — the main window's commands around sign-in and the account.
//
// The program keeps no sign-in of its own: the user signs in on the service's
// web site in the `web` window, the site leaves its cookie in the browser's
// store, and every API call reads it afresh (see cookies.h). These bodies are
// plain functions; what needs a window is wired in by the windows module.
#pragma once

#include "host/dispatch.h"
#include "platform/result.h"

#include "core/reply.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace shell {

// Registers the bodies of `app_account` and `app_state`. `app_sign_in` needs a
// window and is registered with the windows (windows.h).
void add_commands(dispatch::Bodies& bodies);

// The global shortcut that toggles the look-up panel, as pages show it.
inline constexpr std::string_view lookup_shortcut = "Alt+Shift+B";

// `app_account` (a task; blocks on two service calls): {name, credits}. Fails
// with the error code of GET /api/auth/me; a failed balance only makes
// `credits` null.
Reply app_account(std::stop_token stop = {});

// `app_state` (plain): {region, site, lookup_shortcut, meeting_prep_available,
// meeting_prep_on}; never fails.
Reply app_state();

// Opens the region's web site at its "/chat" page in the `web` window; succeeds
// once the window is on its way.
using OpenSiteHome = std::function<Result<void>()>;

// `app_sign_in` (plain): null, or "choose a region first" with no region chosen.
Reply app_sign_in(const OpenSiteHome& open_site_home);

}  // namespace shell
