// host.h — the desktop host: what a web-view application framework would give
// the program. The embedded page scheme, the shared web profile, the page bridge
// (the global invoke function and channels, checked against each window's
// permission set), and the context they all read.
//
// Start-up order (the application's start-up function follows it):
// register_scheme() before the QApplication exists; build the context
// (build_context, on a thread of its own); set_context; then windows.
#pragma once

#include "host/dispatch.h"
#include "host/pages.h"
#include "host/permissions.h"
#include "platform/result.h"

#include <filesystem>
#include <string>
#include <vector>

class QWebEnginePage;
class QWebEngineProfile;

namespace host {

// Fixed for the life of the process once set.
struct Context {
    permissions::Table permissions;
    dispatch::Table commands;
    std::string policy;  // served with every HTML page
    std::vector<pages::PageValue> page_values;  // filled into every HTML page as it is served
};

// Resolves the permission sets, builds the command table from the bodies the
// feature modules registered, and computes the policy.
Result<Context> build_context(dispatch::Bodies bodies);

void set_context(Context context);
const Context& context();

// Succeeds when the web engine can start in this process, else fails with why:
// run as root, the engine needs its sandbox turned off (QTWEBENGINE_DISABLE_SANDBOX
// set, or --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS), or it stops with an
// error of its own that tells the user nothing. One line, saying what to do.
Result<void> engine_can_start();

// Registers the vexa: scheme with the web engine. Must run before the
// QApplication is made.
void register_scheme();

// Sends runtime::post_ui work to the Qt event loop. Needs the QApplication.
void install_ui_poster();

// The one persistent web profile of all windows, made on first use, with its
// storage in a folder of the user's alone and the page scheme installed.
QWebEngineProfile* profile();

// The file in which the web engine keeps the profile's persistent cookies
// (its own SQLite database). Only to read, and only before the profile exists.
std::filesystem::path cookie_database();

// Lets go of the profile, which writes out what it keeps (cookies among them).
// After every window is gone, at the end of the program.
void release_profile();

// Gives `page` the bridge: the global `vexa.invoke` and `vexa.Channel` for its
// pages, every call checked against the permission set of `window` and the
// page's origin. Only for windows that have a permission set.
void install_bridge(QWebEnginePage* page, const std::string& window);

}  // namespace host
