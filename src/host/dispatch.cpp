// dispatch.cpp — running one page command.
#include "host/dispatch.h"

#include "host/runtime.h"
#include "platform/log.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace dispatch {
namespace {

// Decodes, runs the body and answers. A body that throws is a fault of ours; the
// page still gets an answer, and the log says what happened.
void run(const Command& command, const Invocation& call) {
    Reply reply;
    try {
        // A payload that fails to decode against the declaration is answered with the decoder's
        // error, and the body is not run.
        auto decoded = commands::decode(*command.declaration, call.payload);
        reply = decoded ? command.body(*decoded, call.caller) : Reply::fail(decoded.error());
    } catch (const std::exception& e) {
        platform::logging::get("dispatch")->error("command {} failed: {}", call.name, e.what());
        // Only std::exception is caught here. The page gets the same text that is logged, prefixed
        // with the command's name.
        reply = Reply::fail(std::string("command ") + call.name + " failed: " + e.what());
    }
    // An invocation without an answer callback still runs, and its reply is dropped.
    if (call.answer) call.answer(reply);
}

}  // namespace

Table make_table(Bodies bodies) {
    Table table;
    for (auto& [name, body] : bodies) {
        const auto* declaration = commands::find(name);
        if (declaration == nullptr) throw std::invalid_argument("no command is declared as " + std::string(name));
        if (!body) throw std::invalid_argument("the command " + std::string(name) + " has no body");
        // insert_or_assign means a second body registered under the same name replaces the first
        // without an error.
        table.insert_or_assign(std::string(name), Command{declaration, std::move(body)});
    }
    return table;
}

bool invoke(const Table& table, Invocation call, const TaskRunner& run_task) {
    auto it = table.find(call.name);
    if (it == table.end()) return false;
    const Command& command = it->second;
    // A plain command runs right here on the calling thread, so it has answered before invoke
    // returns.
    if (command.declaration->kind == commands::Kind::plain) {
        run(command, call);
        return true;
    }
    // The invocation moves into shared ownership so it outlives this call. The job is moved into
    // the runner, but `shared` stays here, so the failure branch below can still answer.
    auto shared = std::make_shared<Invocation>(std::move(call));
    auto job = [command, shared] { run(command, *shared); };
    // A caller-supplied runner is used when one is given, else a detached runtime thread.
    const bool started = run_task ? run_task(std::move(job)) : runtime::spawn_task(std::move(job));
    if (!started && shared->answer) {
        shared->answer(Reply::fail("could not start the command " + shared->name));
    }
    // This returns true even when the task could not start, because the page has already been
    // answered with a failure.
    return true;
}

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace dispatch
