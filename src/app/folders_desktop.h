// folders_desktop.h — the deal-folder modules' desktop services, on Qt: the
// folder dialog, the opener and the file manager, notifications with a click
// action, the screens, the service's site and the browser (folders/desktop.h).
#pragma once

#include "folders/desktop.h"
#include "service/links.h"

#include <optional>
#include <string_view>

namespace folders_desktop {

// An address in an answer as the deal folders' link rules read it: as browsers
// read it (links::parse_address), on the service's site or not.
inline std::optional<folders::desktop::Link> parse_link(std::string_view text) {
    auto target = links::parse_address(text);
    if (!target) return std::nullopt;
    return folders::desktop::Link{target->address.scheme, links::is_own_site(target->address), target->path,
                                  target->query, target->from_path, target->address.text};
}

// Installs the services and routes clicks on notifications to their actions.
// On the UI thread, once, after the main window's notification handler is set.
void install();

}  // namespace folders_desktop
