// service_commands.h — the page commands around signing in and the account, as
// the program's command table wires them, and the copy of the browser's cookies
// that the API client reads the sign-in token from.
//
// The bodies themselves are shell's (shell.h); here they meet the windows: a
// sign-in opens the service's site in the `web` window.
#pragma once

#include "host/dispatch.h"

namespace service_commands {

// `app_account` (task): {name, credits}, or the error code of the account call.
Reply app_account(const commands::Args& args, const dispatch::Caller& caller);

// `app_state` (plain): the region, its site domain and the fixed facts pages show.
Reply app_state(const commands::Args& args, const dispatch::Caller& caller);

// `app_sign_in` (plain): opens the region's site at "/chat" in the `web` window;
// fails with "choose a region first".
Reply app_sign_in(const commands::Args& args, const dispatch::Caller& caller);

// Keeps the cookie mirror (cookies.h) current from the shared web profile's
// store, starting with the cookies it already holds. On the UI thread, once; the
// program does this by itself as soon as its event loop runs.
void mirror_cookies();

}  // namespace service_commands
