// lookup.cpp — searching the service's database.
#include "lookup.h"

#include "api.h"
#include "platform/text.h"

namespace lookup {

void add_commands(dispatch::Bodies& bodies) {
    bodies.emplace_back("lookup_search", [](const commands::Args& a, const dispatch::Caller&) {
        return lookup_search(a.text("query"));
    });
}

// Leading white space is dropped, because blank is set only once out holds something. A run of
// white space becomes one pending blank, written just before the next character, and that blank
// counts toward max_chars. For example, two spaces, ab, a tab and a space, c and a space, with
// 200, give "ab c", four characters.
std::string tidy_text(std::string_view input, std::size_t max_chars) {
    const std::string valid = platform::text::lossy(input);
    std::string out;
    std::size_t chars = 0;
    bool blank = false;
    for (std::size_t i = 0; i < valid.size() && chars < max_chars;) {
        const std::size_t start = i;
        const char32_t c = platform::text::next(valid, i);
        if (platform::text::is_white_space(c)) {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
            if (++chars == max_chars) break;
        }
        out.append(valid, start, i - start);
        ++chars;
    }
    return out;
}

Reply lookup_search(std::string_view query, std::stop_token stop) {
    const std::string q = tidy_text(query, max_query_chars);
    // An empty tidied query answers {} without contacting the service.
    if (q.empty()) return Reply::result(nlohmann::json::object());
    auto answer = api::get("/api/search/global", {{"q", q}, {"limit", "5"}}, stop);
    // A failed request becomes the short code that api::error_code gives for its error.
    if (!answer) return Reply::fail(api::error_code(answer.error()));
    if (answer->is_object()) {
        if (const auto it = answer->find("results"); it != answer->end()) return Reply::result(*it);
    }
    return Reply::result(nlohmann::json::object());
}

}  // namespace lookup
