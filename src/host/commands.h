// commands.h — the page commands: what each is called, how it runs and which
// arguments it takes, and the decoding of those arguments from a page's JSON.
//
// This is the whole vocabulary between pages and the native side. A command is
// declared here once; the dispatcher (dispatch.h) runs it only when a body has
// been wired for it, so a declared name without a body answers like any unknown
// name. Plain C++: the host, the bodies and the tests all use it without Qt.
#pragma once

#include "host/channel.h"
#include "core/region_words.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace commands {

// Plain commands run inside the dispatcher call on the UI thread; tasks run on
// the runtime and answer later.
enum class Kind { plain, task };

enum class Type {
    integer,           // a JSON integer, signed 64-bit
    count,             // a JSON integer from 0 to 4294967295
    text,              // a JSON string
    boolean,           // true or false
    optional_integer,  // as above, or null, or left out
    optional_count,
    optional_text,
    channel,           // "__CHANNEL__:" and the channel's number
    region,            // "china" or "global"
};

struct Param {
    std::string_view key;  // as the page sends it (camelCase)
    Type type;
};

struct Declaration {
    std::string_view name;
    Kind kind;
    std::span<const Param> params;  // in decoding order
};

// Every command of the program, ordered by name.
std::span<const Declaration> all();

// The declaration of exactly `name` (byte for byte), or null.
const Declaration* find(std::string_view name);

// One decoded argument; monostate stands for an optional argument left absent.
using Value = std::variant<std::monostate, std::int64_t, std::uint32_t, std::string, bool, Region,
                           ChannelId>;

// The decoded arguments of one call, read by their keys. Reading a key the
// command does not declare, or as another type than declared, is a wiring
// mistake and throws std::logic_error.
class Args {
public:
    std::int64_t integer(std::string_view key) const;
    std::uint32_t count(std::string_view key) const;
    const std::string& text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    Region region(std::string_view key) const;
    ChannelId channel(std::string_view key) const;
    std::optional<std::int64_t> optional_integer(std::string_view key) const;
    std::optional<std::uint32_t> optional_count(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;

    void set(std::string_view key, Value value);

private:
    const Value& at(std::string_view key) const;
    std::map<std::string, Value, std::less<>> values_;
};

// What a page sent: a JSON value (normally an object), or raw bytes.
struct Payload {
    nlohmann::json json = nlohmann::json::object();
    bool bytes = false;
};

// Decodes the declared arguments in order, or fails with the text the page
// receives for the first argument refused; later arguments are not looked at.
Result<Args> decode(const Declaration& command, const Payload& payload);

}  // namespace commands
