// host.cpp — the context of the host and posting work to the UI thread.
#include "host/host.h"

#include "host/pages.h"
#include "host/runtime.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <optional>

namespace host {
namespace {

std::optional<Context> the_context;

}  // namespace

Result<Context> build_context(dispatch::Bodies bodies) {
    Context context;
    auto table = permissions::program_table();
    if (!table) return table.error();
    context.permissions = std::move(table).value();
    try {
        context.commands = dispatch::make_table(std::move(bodies));
    } catch (const std::exception& e) {
        // A mistake in the wiring of the commands: a body for no command, or two for one.
        return Failure::say(e.what());
    }
    context.policy = pages::served_policy();
    return context;
}

void set_context(Context context) { the_context = std::move(context); }

const Context& context() { return *the_context; }

void install_ui_poster() {
    runtime::set_ui_poster([](std::function<void()> job) {
        // Once the application is gone there is no UI thread left to run it.
        if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
    });
}

}  // namespace host
