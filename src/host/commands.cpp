// commands.cpp — the declared page commands and the decoding of their arguments.
#include "host/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace commands {
namespace {

using T = Type;

// Argument lists, shared where several commands take the same ones.
constexpr Param p_question[] = {{"question", T::text}};
// The table holds spans into these arrays, so they need static storage. The order within each
// array is the decoding order, so it decides which key is named first. For example, a
// p_entity_list call missing both "list" and "page" is refused for "list".
constexpr Param p_link[] = {{"link", T::text}};
constexpr Param p_entity_list[] = {{"link", T::text}, {"list", T::text}, {"page", T::count}};
constexpr Param p_name[] = {{"name", T::text}};
constexpr Param p_task_id[] = {{"taskId", T::text}};
constexpr Param p_path[] = {{"path", T::text}};
constexpr Param p_report_file[] = {{"taskId", T::text}, {"format", T::text}, {"filename", T::text}};
constexpr Param p_query[] = {{"query", T::text}};
constexpr Param p_on[] = {{"on", T::boolean}};
// "folder" may be null or left out, and decodes to monostate in that case.
constexpr Param p_show_screen[] = {{"page", T::text}, {"folder", T::optional_integer}};
constexpr Param p_key[] = {{"key", T::text}};
constexpr Param p_chat_ask[] = {{"question", T::text}, {"conversationId", T::optional_text}, {"key", T::text}};
constexpr Param p_chat_follow[] = {{"taskId", T::text}, {"conversationId", T::optional_text}, {"onEvent", T::channel}};
constexpr Param p_id_text[] = {{"id", T::text}};
constexpr Param p_markdown[] = {{"markdown", T::text}};
constexpr Param p_region[] = {{"region", T::region}};
constexpr Param p_deals_ask[] = {{"id", T::integer}, {"question", T::text}, {"conversationId", T::optional_text}};
constexpr Param p_id[] = {{"id", T::integer}};
constexpr Param p_id_query[] = {{"id", T::integer}, {"query", T::text}};
constexpr Param p_link_company[] = {{"id", T::integer}, {"name", T::text}, {"detail", T::text}, {"link", T::text}};
constexpr Param p_id_path[] = {{"id", T::integer}, {"path", T::text}};
constexpr Param p_url[] = {{"url", T::text}};
// "page" is a count, so a negative page is refused rather than cast.
constexpr Param p_open_source[] = {{"id", T::integer}, {"path", T::text}, {"page", T::optional_count}, {"quote", T::optional_text}};
constexpr Param p_save_answer[] = {{"turnId", T::integer}, {"format", T::text}};
constexpr Param p_optional_id[] = {{"id", T::optional_integer}};
constexpr Param p_id_on[] = {{"id", T::integer}, {"on", T::boolean}};

// With no params the decode loop never runs, so any payload is accepted, even a bytes one or a
// non-object.
constexpr std::span<const Param> no_args{};

constexpr Kind plain = Kind::plain;
constexpr Kind task = Kind::task;

// Ordered by name, so find() can search it.
constexpr std::array<Declaration, 63> table{{
    {"app_account", task, no_args},
    {"app_allow_lookup", plain, no_args},
    {"app_ask_vexa", plain, p_question},
    {"app_brief", task, no_args},
    {"app_brief_full", task, no_args},
    {"app_entity", task, p_link},
    {"app_entity_list", task, p_entity_list},
    {"app_finish_setup", plain, no_args},
    {"app_meeting_briefs", plain, no_args},
    {"app_meetings", task, no_args},
    {"app_open_lookup", plain, no_args},
    {"app_open_meeting_brief", plain, p_name},
    {"app_open_palette", plain, no_args},
    {"app_open_report", plain, p_task_id},
    {"app_open_reports_folder", plain, no_args},
    {"app_open_site", plain, p_path},
    {"app_open_website", plain, p_path},
    {"app_quit", plain, no_args},
    {"app_report", task, p_task_id},
    {"app_report_file", task, p_report_file},
    {"app_reports", task, no_args},
    {"app_search_local", task, p_query},
    {"app_set_meeting_prep", plain, p_on},
    {"app_set_open_at_login", plain, p_on},
    {"app_setup_state", plain, no_args},
    {"app_show_screen", plain, p_show_screen},
    {"app_sign_in", plain, no_args},
    {"app_skip_meeting", plain, p_key},
    {"app_state", plain, no_args},
    {"app_switch_region", plain, no_args},
    {"chat_ask", task, p_chat_ask},
    {"chat_follow", task, p_chat_follow},
    {"chat_list", task, no_args},
    {"chat_open", task, p_id_text},
    {"chat_render", plain, p_markdown},
    {"chat_stop", task, p_task_id},
    {"choose_region", plain, p_region},
    {"deals_add_folder", task, no_args},
    {"deals_ask", task, p_deals_ask},
    {"deals_context", plain, p_id},
    {"deals_files", plain, p_id},
    {"deals_find", plain, p_id_query},
    {"deals_history", plain, p_id},
    {"deals_link_company", plain, p_link_company},
    {"deals_open_file", plain, p_id_path},
    {"deals_open_link", plain, p_url},
    {"deals_open_source", plain, p_open_source},
    {"deals_overview", plain, no_args},
    {"deals_remove_folder", plain, p_id},
    {"deals_review", plain, p_id_path},
    {"deals_save_answer", plain, p_save_answer},
    {"deals_sent", plain, p_optional_id},
    {"deals_set_auto_review", plain, p_id_on},
    {"deals_show_folder", plain, p_id},
    {"deals_take_dropped", plain, p_id},
    {"deals_unlink_company", plain, p_id},
    {"lookup_allow_selection", plain, no_args},
    {"lookup_ask", plain, p_question},
    {"lookup_close", plain, no_args},
    {"lookup_open", plain, p_link},
    {"lookup_search", task, p_query},
    {"lookup_show_main", plain, no_args},
    {"lookup_state", plain, no_args},
}};

// This enforces at compile time the order that find's lower_bound needs. string_view comparison is
// byte-wise, the same order find searches in.
static_assert(std::is_sorted(table.begin(), table.end(),
                             [](const Declaration& a, const Declaration& b) { return a.name < b.name; }));

// How a JSON value is named in a decoding failure.
std::string describe(const nlohmann::json& v) {
    using V = nlohmann::json::value_t;
    const auto text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    switch (v.type()) {
    case V::null: return "null";
    case V::boolean: return "boolean `" + text + "`";
    case V::number_integer:
    case V::number_unsigned: return "integer `" + text + "`";
    case V::number_float: return "floating point `" + text + "`";
    // The dumped text of a string carries its own quotes, so no backticks are added.
    case V::string: return "string " + text;
    case V::array: return "sequence";
    case V::object: return "map";
    default: return "a value of another kind";
    }
}

// A mismatch is the wrong JSON kind; out_of_range is the right kind with an unacceptable value.
std::string mismatch(const nlohmann::json& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string out_of_range(const nlohmann::json& v, std::string_view expected) {
    return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}

constexpr std::string_view channel_prefix = "__CHANNEL__:";

// Why one argument was refused.
struct Refusal {
    std::string reason;
    bool framed = true;  // inside "invalid args `{key}` for command `{name}`: "
};

using Decoded = std::variant<Value, Refusal>;

// nlohmann's parser stores non-negative integers as unsigned, so the first branch sees only
// negatives. 9223372036854775808 is refused as "invalid value: integer `9223372036854775808`,
// expected a 64-bit integer", and 1.0 as an invalid type with "floating point `1.0`".
Decoded decode_integer(const nlohmann::json& v) {
    constexpr std::string_view what = "a 64-bit integer";
    if (v.is_number_integer() && !v.is_number_unsigned()) return Value{v.get<std::int64_t>()};
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Value{static_cast<std::int64_t>(u)};
        return Refusal{out_of_range(v, what)};
    }
    return Refusal{mismatch(v, what)};
}

// For example, -1 and 4294967296 are both refused as invalid values, while 4294967295 passes.
Decoded decode_count(const nlohmann::json& v) {
    constexpr std::string_view what = "an integer from 0 to 4294967295";
    if (v.is_number_unsigned() || v.is_number_integer()) {
        if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
            return Refusal{out_of_range(v, what)};
        // The sign was checked above, so reading as unsigned cannot wrap here.
        const auto u = v.get<std::uint64_t>();
        if (u > std::numeric_limits<std::uint32_t>::max()) return Refusal{out_of_range(v, what)};
        return Value{static_cast<std::uint32_t>(u)};
    }
    return Refusal{mismatch(v, what)};
}

// Apart from a non-string, this refusal is marked unframed, so the page gets its text without the
// key and command prefix.
Decoded decode_channel(const nlohmann::json& v) {
    if (!v.is_string()) return Refusal{mismatch(v, "a string")};
    const auto& s = v.get_ref<const std::string&>();
    auto invalid = [&] {
        return Refusal{"invalid channel value `" + s + "`, expected a string in the `__CHANNEL__:ID` format",
                       false};
    };
    if (!s.starts_with(channel_prefix)) return invalid();
    const char* first = s.data() + channel_prefix.size();
    const char* last = s.data() + s.size();
    std::uint32_t number = 0;
    // from_chars takes no sign or blanks, so "+1", " 1" and "" are refused.
    auto [end, error] = std::from_chars(first, last, number);
    // end != last refuses trailing text such as "__CHANNEL__:12x". A number above 4294967295 makes
    // from_chars report an out-of-range error, which is refused too.
    if (error != std::errc() || end != last || first == last) return invalid();
    return Value{ChannelId{number}};
}

Decoded decode_value(Type type, const nlohmann::json& v) {
    switch (type) {
    case Type::integer:
    case Type::optional_integer: return decode_integer(v);
    case Type::count:
    case Type::optional_count: return decode_count(v);
    case Type::text:
    case Type::optional_text:
        // Optional types decode exactly like required ones; decode has already dealt with a null
        // or absent optional value before this point.
        if (v.is_string()) return Value{v.get<std::string>()};
        return Refusal{mismatch(v, "a string")};
    case Type::boolean:
        if (v.is_boolean()) return Value{v.get<bool>()};
        return Refusal{mismatch(v, "a boolean")};
    case Type::channel: return decode_channel(v);
    case Type::region: {
        // The region decoder's own error text becomes the reason, framed with the key and command.
        auto r = region::from_value(v);
        if (r) return Value{*r};
        return Refusal{r.error().text};
    }
    }
    // This is reached only for a Type value outside the listed enumerators. The switch has no
    // default, so a newly added enumerator draws a compiler warning.
    return Refusal{"unknown argument type"};
}

// Only these three types may be absent; channel and region are always required.
bool is_optional(Type type) {
    return type == Type::optional_integer || type == Type::optional_count || type == Type::optional_text;
}

std::string frame(std::string_view key, std::string_view name, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " +
           std::string(reason);
}

}  // namespace

std::span<const Declaration> all() { return table; }

// The comparator takes a string_view, so no string is built. lower_bound returns the first name
// not less than `name`, which is why the exact comparison follows.
const Declaration* find(std::string_view name) {
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const Declaration& d, std::string_view n) { return d.name < n; });
    if (it == table.end() || it->name != name) return nullptr;
    return &*it;
}

Result<Args> decode(const Declaration& command, const Payload& payload) {
    Args args;
    for (const Param& p : command.params) {
        // A bytes payload is refused at the first declared param, so only commands without params
        // accept one.
        if (payload.bytes) {
            return Failure::say(frame(p.key, command.name,
                         "command " + std::string(command.name) + " expected a value for key " +
                             std::string(p.key) + " but the IPC call used a bytes payload"));
        }
        // A payload that is not an object has none of the keys.
        const nlohmann::json* found = nullptr;
        if (payload.json.is_object()) {
            auto it = payload.json.find(std::string(p.key));
            if (it != payload.json.end()) found = &*it;
        }
        // An optional key that is absent or null becomes monostate. A required key that is null
        // falls through to decode_value and is refused as "invalid type: null, expected …".
        if (found == nullptr || (found->is_null() && is_optional(p.type))) {
            if (is_optional(p.type)) {
                args.set(p.key, std::monostate{});
                continue;
            }
            // A required key that is absent is refused with "missing required key", framed with
            // the key and command.
            if (found == nullptr) {
                return Failure::say(frame(p.key, command.name,
                             "command " + std::string(command.name) + " missing required key " +
                                 std::string(p.key)));
            }
        }
        Decoded d = decode_value(p.type, *found);
        if (auto* refused = std::get_if<Refusal>(&d)) {
            // Only channel refusals are unframed; every other refusal gets the key and command
            // prefix.
            if (!refused->framed) return Failure::say(refused->reason);
            return Failure::say(frame(p.key, command.name, refused->reason));
        }
        // insert_or_assign means a key listed twice in one param list keeps its last decoded
        // value.
        args.set(p.key, std::get<Value>(std::move(d)));
    }
    return args;
}

// ---- Args ------------------------------------------------------------------

void Args::set(std::string_view key, Value value) { values_.insert_or_assign(std::string(key), std::move(value)); }

// The std::less<> comparator of values_ lets the string_view key be looked up without building a
// std::string.
const Value& Args::at(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) throw std::logic_error("argument `" + std::string(key) + "` is not declared");
    return it->second;
}

namespace {
// Reading a required type from a monostate value throws here as well, since monostate is never V.
template <class V>
const V& as(const Value& value, std::string_view key) {
    if (auto* v = std::get_if<V>(&value)) return *v;
    throw std::logic_error("argument `" + std::string(key) + "` read as another type than declared");
}

template <class V>
std::optional<V> as_optional(const Value& value, std::string_view key) {
    // Only optional absent or null arguments hold monostate, so this path maps them to nullopt and
    // reads all others strictly.
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    return as<V>(value, key);
}
}  // namespace

// Each typed reader first requires the key to be declared (through at), then requires the stored
// alternative to match the reader.
std::int64_t Args::integer(std::string_view key) const { return as<std::int64_t>(at(key), key); }
std::uint32_t Args::count(std::string_view key) const { return as<std::uint32_t>(at(key), key); }
const std::string& Args::text(std::string_view key) const { return as<std::string>(at(key), key); }
bool Args::boolean(std::string_view key) const { return as<bool>(at(key), key); }
Region Args::region(std::string_view key) const { return as<Region>(at(key), key); }
ChannelId Args::channel(std::string_view key) const { return as<ChannelId>(at(key), key); }

std::optional<std::int64_t> Args::optional_integer(std::string_view key) const {
    return as_optional<std::int64_t>(at(key), key);
}
std::optional<std::uint32_t> Args::optional_count(std::string_view key) const {
    return as_optional<std::uint32_t>(at(key), key);
}
std::optional<std::string> Args::optional_text(std::string_view key) const {
    return as_optional<std::string>(at(key), key);
}

}  // namespace commands
