// dispatch.h — the command dispatcher: finds a page command by its exact name,
// decodes its declared arguments, runs its body on the UI thread (plain) or on
// the runtime (task), and answers the page exactly once.
//
// A body is a plain function of the feature's module that returns a Reply; the
// module registers it in its own `add_commands`, for example
//
//   bodies.emplace_back("deals_files", [](const commands::Args& a, const dispatch::Caller&) {
//       return folders::deals_files(a.integer("id")); });
//
// Kind and arguments come from the command's declaration (commands.h), so the
// wiring names only the body.
#pragma once

#include "host/channel.h"
#include "host/commands.h"
#include "core/reply.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dispatch {

// Who called: the label of the calling window, and the way to reach channels
// that its page made.
struct Caller {
    std::string window;
    std::function<ChannelSender(ChannelId)> channel;  // a sender for one channel of the calling page
};

using Body = std::function<Reply(const commands::Args&, const Caller&)>;

struct Command {
    const commands::Declaration* declaration;
    Body body;
};

// Commands by exact name.
using Table = std::map<std::string, Command, std::less<>>;

// Bodies by command name, as feature modules register them: each module that
// has page commands offers `void add_commands(dispatch::Bodies&)`, which appends
// its own, and the application calls each registration once at start.
using Bodies = std::vector<std::pair<std::string_view, Body>>;

// Builds a table from bodies by name. A name that is not declared is a wiring
// mistake: it throws std::invalid_argument naming it.
Table make_table(Bodies bodies);

// One call of a page, as the host hands it over after the permission check.
struct Invocation {
    std::string name;
    commands::Payload payload;
    Caller caller;
    std::function<void(const Reply&)> answer;  // called exactly once, from any thread
};

// Starts a task somewhere other than the calling thread (the runtime's by
// default); false when it could not be started.
using TaskRunner = std::function<bool(std::function<void()>)>;

// Returns whether `name` is a command of the table. For a plain command the
// answer has been given when this returns; a task answers later. For false the
// invocation is dropped unanswered, and the host answers "Command {name} not found".
bool invoke(const Table& table, Invocation call, const TaskRunner& run_task = {});

// The host's answer to a name that no body handles.
std::string not_found(std::string_view name);

}  // namespace dispatch
