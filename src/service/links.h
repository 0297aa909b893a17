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

// An absolute address with the parts that the link rules of answers look at.
struct Target {
    Address address;
    std::string path;       // encoded; "/" when the address has none
    std::string query;      // encoded, without "?"; empty when there is none
    std::string from_path;  // the path with "?query" and "#fragment" where the address has them
};

// Reads an absolute address as browsers read what people and pages write:
// blanks, "|" and other characters that the strict grammar refuses are taken
// and percent-encoded. None for an address without a scheme or one that does
// not parse.
std::optional<Target> parse_address(std::string_view text);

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
