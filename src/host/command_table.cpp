// command_table.cpp — the bodies of the page commands, wired by name.
//
// Add a command here once its body exists: the name must be declared in
// commands.cpp, and the lambda reads the declared arguments by key and calls the
// feature's plain function. A declared command that is not listed here answers
// "Command {name} not found".
#include "host/command_table.h"

#include "region.h"
#include "windows.h"

#if VEXA_HAS_SERVICE_COMMANDS
#include "service_commands.h"
#endif

namespace host {
namespace {

using commands::Args;
using dispatch::Caller;

// Saves the region, then takes the calling window on to the page that follows.
Reply choose_region(const Args& args, const Caller& caller) {
    Reply saved = region::choose_region(args.region("region"));
    if (!saved.ok) return saved;
    if (auto shown = windows::navigate(caller.window, region::page_after_choosing()); !shown) {
        return Reply::fail("could not open VEXA: " + shown.error().text);
    }
    return Reply::result(nullptr);
}

}  // namespace

dispatch::Table program_commands() {
    return dispatch::make_table({
        {"choose_region", choose_region},
#if VEXA_HAS_SERVICE_COMMANDS
        {"app_account", service_commands::app_account},
        {"app_sign_in", service_commands::app_sign_in},
        {"app_state", service_commands::app_state},
#endif
    });
}

}  // namespace host
