// command_table.h — the program's page commands with their bodies.
#pragma once

#include "host/dispatch.h"

namespace host {

// Every command whose body exists, wired by name (see dispatch.h). Throws
// std::invalid_argument when a wired name is not declared.
dispatch::Table program_commands();

}  // namespace host
