// links.h — the link rules of the program's windows and the one gate through
// which an address leaves the program for the system.
#pragma once

#include "platform/result.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace links {

// An absolute address as the link rules read it (see links_url.h for QUrl).
struct Address {
    std::string scheme;               // lower case
    std::optional<std::string> host;  // ASCII form, when the address has a host
    std::string text;                 // the whole address, encoded
};

// True when the host, without trailing dots and in lower case, is one of the
// domains or lies under one.
bool is_own_host(std::string_view host, std::span<const std::string> domains);

// An https address on one of the service's two site domains or a host under one.
bool is_own_site(const Address& address);

// A page of the program itself (our page scheme).
bool is_bundled(const Address& address);

// The schemes the system may be handed: tel, http, https and mailto.
bool may_leave(std::string_view scheme);

// Hands an address to the system, or fails.
using Opener = std::function<Result<void>(const std::string& address)>;

// Replaces the system's opener (tests); an empty one restores it.
void set_opener(Opener opener);

// The one gate to the system's default handler for tel, http, https and mailto
// addresses; other schemes are refused with a warning.
void open(const Address& address);

// The navigation rule of the `web` window and the pop-ups: true to let the
// navigation proceed.
bool allow_navigation(const Address& address);

// What a request for a new window from the `web` window or a pop-up becomes.
enum class NewWindow { system, popup, refuse };
NewWindow new_window_rule(const Address& address, bool sized);

// The link script with the service's own domains filled in.
std::string link_script(std::span<const std::string> own_domains);

}  // namespace links
