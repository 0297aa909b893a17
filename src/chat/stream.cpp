// stream.cpp — frames and events of the chat event stream.
#include "chat/stream.h"

#include "platform/log.h"
#include "platform/strict_json.h"
#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace chat::stream {
namespace {

// Only spaces and tabs are dropped; an all-blank value becomes empty.
std::string_view drop_leading_blanks(std::string_view s) {
    const auto start = s.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

// Where the frame that starts the buffer ends (just past its empty line), or npos.
// Looks only at bytes from `from` on, backing up enough to see a line end split
// between two pieces.
std::size_t frame_end(std::string_view buffer, std::size_t from) {
    // Each \n is checked for a following \n or \r\n. For "a\r\n\r\n", the \n at index 2 is
    // followed by \r\n, so the frame ends at 5.
    for (std::size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != '\n') continue;
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
    }
    // No blank line yet: the frame is incomplete, and its bytes stay buffered.
    return std::string_view::npos;
}

// ASCII only: a name starting with a non-ASCII lowercase letter is not treated as lowercase.
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

// "search_deals" -> "Search deals".
std::string spelled_as_words(std::string_view name) {
    std::string words(name);
    // Underscores, hyphens and dots become spaces, and trimming then drops those at either end, so
    // "_search_" gives "Search".
    std::replace_if(words.begin(), words.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
    const std::string_view trimmed = platform::text::trim(words);
    if (trimmed.empty()) return {};
    const icu::UnicodeString words_text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())));
    // The first code point, not the first byte, is upper-cased, so a multi-byte first letter is
    // not cut apart. The root locale keeps the result independent of the user's language.
    const std::int32_t first_end = words_text.moveIndex32(0, 1);
    icu::UnicodeString first = words_text.tempSubString(0, first_end);
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    words_text.tempSubString(first_end).toUTF8String(out);
    return out;
}

}  // namespace

// A single leading plus is accepted, so "+42" gives 42.
std::optional<std::uint64_t> frame_id(std::string_view value) {
    value = platform::text::trim(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    // Empty text, a minus sign or any other non-digit start gives none.
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
    // Trailing bytes, as in "12a", and values past the 64-bit range both give none.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return id;
}

std::optional<Event> read_frame(std::string_view frame) {
    std::string data;
    std::optional<std::uint64_t> id;
    while (!frame.empty()) {
        const auto lf = frame.find('\n');
        std::string_view line = frame.substr(0, lf);
        // Lines are split on \n; a trailing \r is trimmed next, so \r\n endings read the same.
        frame = lf == std::string_view::npos ? std::string_view{} : frame.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Several data lines are joined with nothing between them. Each id line replaces the id,
        // so a later bad value resets it to none.
        if (line.starts_with("data:")) data += drop_leading_blanks(line.substr(5));
        else if (line.starts_with("id:")) id = frame_id(line.substr(3));
    }
    // A frame holding only id or other lines yields no event.
    if (data.empty()) return std::nullopt;
    // A frame whose data does not parse is logged and skipped, and the stream goes on.
    auto json = platform::strict_json::parse_dom(platform::text::lossy(data));
    if (!json) {
        platform::logging::get("chat")->info("skipped an unreadable chat frame");
        return std::nullopt;
    }
    Event event{std::move(json).value(), id};
    // seq is read only from an object and only as a non-negative integer. Values such as -1, 2.5
    // or "7" leave it unset, and follow then keeps its previous since.
    if (event.data.is_object()) {
        const auto seq = event.data.find("seq");
        if (seq != event.data.end() && seq->is_number_unsigned()) event.seq = seq->get<std::uint64_t>();
        else if (seq != event.data.end() && seq->is_number_integer() && seq->get<std::int64_t>() >= 0)
            event.seq = static_cast<std::uint64_t>(seq->get<std::int64_t>());
    }
    return event;
}

Result<std::vector<Event>> FrameCutter::feed(std::string_view bytes) {
    // Bytes of an unfinished frame stay in buffer_ across calls.
    buffer_.append(bytes);
    std::vector<Event> events;
    std::size_t start = 0;
    // Back up two bytes: a line end may have begun in the previous piece.
    std::size_t from = scanned_ >= 2 ? scanned_ - 2 : 0;
    while (true) {
        // Offsets are relative to start. After the first frame, the search restarts at 0 of the
        // remaining bytes, which all lie past the earlier scan.
        const std::size_t end = frame_end(std::string_view(buffer_).substr(start), from);
        if (end == std::string_view::npos) break;
        // A frame that read_frame rejects is consumed anyway, so one bad frame never stalls the
        // stream.
        if (auto event = read_frame(std::string_view(buffer_).substr(start, end))) events.push_back(std::move(*event));
        start += end;
        from = 0;
    }
    // Consumed frames are erased once per call, not once per frame.
    buffer_.erase(0, start);
    // Everything left has been scanned, so the next call starts its search near the end.
    scanned_ = buffer_.size();
    // The check comes after cutting, so only an unfinished frame can pass the limit; follow treats
    // this error as a broken connection.
    if (buffer_.size() > max_pending_bytes)
        return Failure::say("a frame of the chat stream passed " + std::to_string(max_pending_bytes) + " bytes");
    return events;
}

std::optional<std::string> step_label(const nlohmann::json& data) {
    // The first member with non-blank text wins, in this order. For example, "search_deals" gives
    // "Search deals", while "Planner" is shown as written.
    for (const char* member : {"name", "agent_name", "agent_type"}) {
        const std::string value = string_field(data, member);
        const std::string_view name = platform::text::trim(value);
        if (name.empty()) continue;
        // A name without separators that starts with anything but an ASCII lowercase letter is
        // kept as written.
        if (name.find_first_of("_-.") == std::string_view::npos && !is_ascii_lower(name.front()))
            return std::string(name);
        std::string label = spelled_as_words(name);
        // A name made only of separators, such as "__", gives no label; the next member is not
        // tried.
        if (label.empty()) return std::nullopt;
        return label;
    }
    return std::nullopt;
}

std::chrono::seconds pause_of(const nlohmann::json& data) {
    // Absent, negative, fractional or non-number values all give 5 s, and larger values are
    // capped: 120 becomes 30.
    constexpr std::uint64_t fallback = 5, longest = 30;
    const auto it = data.is_object() ? data.find("retry_after_seconds") : data.end();
    std::uint64_t seconds = fallback;
    if (it == data.end()) seconds = fallback;
    else if (it->is_number_unsigned()) seconds = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        seconds = static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::chrono::seconds(std::min(seconds, longest));
}

Effect effect_of(const nlohmann::json& data) {
    using K = ChatEvent::Kind;
    using Then = Effect::Then;
    const auto type_it = data.is_object() ? data.find("type") : data.end();
    // Data that is not an object, or that lacks a text type, has no effect.
    if (type_it == data.end() || !type_it->is_string()) return {};
    const std::string& type = type_it->get_ref<const std::string&>();

    if (type == "chunk") return {ChatEvent::of(K::text, string_field(data, "content"))};
    if (type == "partial_snapshot") return {ChatEvent::of(K::snapshot, string_field(data, "content"))};
    // A step without a usable label sends nothing.
    if (type == "agent_start" || type == "tool_call") {
        if (auto label = step_label(data)) return {ChatEvent::of(K::step, std::move(*label))};
        return {};
    }
    if (type == "report_task") {
        const auto task = data.find("task_id");
        // A report without a text task id sends nothing.
        if (task != data.end() && task->is_string()) return {ChatEvent::of(K::report, task->get<std::string>())};
        return {};
    }
    // Proposals and input requests both become the same needs_input event.
    if (type == "plan_proposal" || type == "user_input_required") return {ChatEvent::of(K::needs_input)};
    if (type == "cancelled") return {ChatEvent::of(K::stopped), Then::cancelled};
    // An error event ends streaming just like done, sending nothing here; the answer phase then
    // polls for the outcome.
    if (type == "done" || type == "error") return {std::nullopt, Then::finished};
    // follow waits for this pause and reopens from its last seq, counting it as a pause rather
    // than a failure.
    if (type == "transport_pause") return {std::nullopt, Then::pause, pause_of(data)};
    // Unknown types are ignored, so the stream goes on past event kinds it does not know.
    return {};
}

}  // namespace chat::stream
