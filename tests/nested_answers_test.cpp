// Answers nested far deeper than any real one, to every reader of the service
// and to the update check: each is the reader's usual "unreadable" failure, the
// test process stays up, and the next normal answer is read again.
#include "today/brief.h"
#include "chat/chat.h"
#include "shell/entity.h"
#include "frame/lookup.h"
#include "reports/reports.h"
#include "shell/shell.h"
#include "updates/updates.h"

#include "fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using fake::Answer;
using nlohmann::json;

// What a reader gave: "read", or the code a page is told.
std::string outcome(const Reply& r) { return r.ok ? "read" : r.failure; }
template <class E>
std::string outcome(const Result<json, E>& r) { return r ? "read" : reply_text(r.error()); }

// A manual update check: the title of the dialog it ended with.
std::string check_for_updates() {
    std::mutex lock;
    std::string title;
    updates::Desktop d;
    d.show_message = [&](const std::string& t, const std::string&, dialogs::Kind) {
        std::lock_guard guard(lock);
        title = t;
    };
    updates::install(std::move(d));
    updates::check(true);
    updates::install({});
    return title;
}

struct Reader {
    const char* name;
    const char* route;                  // where the fake answers
    std::function<std::string()> call;  // what the reader gave
    std::string unreadable;             // its failure for an answer it cannot read
    const char* logged;                 // part of the line that says why
    json normal;                        // an answer it reads
    std::string read;                   // what it gives for that one
};

const char* const too_deep = "nested deeper than 256 levels";

std::vector<Reader> readers() {
    return {
        {"account", "/api/auth/me", [] { return outcome(shell::app_account()); }, "server", too_deep,
         {{"name", "Ann"}, {"email", "ann@example.com"}}, "read"},
        {"search", "/api/search/global", [] { return outcome(lookup::lookup_search("acme")); }, "server", too_deep,
         {{"results", {{"companies", json::array()}}}}, "read"},
        {"record", "/api/companies/*", [] { return outcome(entity::app_entity("/companies/Acme")); }, "server",
         too_deep, {{"name", "Acme"}}, "read"},
        {"record list", "/api/companies/*/*", [] { return outcome(entity::app_entity_list("/companies/Acme", "deals", 1)); },
         "server", too_deep, {{"items", json::array()}}, "read"},
        {"chat list", "/api/sessions/", [] { return outcome(chat::chat_list()); }, "server", too_deep, json::array(),
         "read"},
        {"conversation", "/api/sessions/*", [] { return outcome(chat::chat_open("s1")); }, "server", too_deep,
         {{"id", "s1"}, {"messages", json::array()}}, "read"},
        {"report list", "/api/reports/tasks", [] { return outcome(reports::app_reports()); }, "server", too_deep,
         {{"items", json::array()}}, "read"},
        {"report", "/api/reports/status/*", [] { return outcome(reports::app_report("t1")); }, "server", too_deep,
         {{"status", "running"}}, "read"},
        {"brief", "/api/me/brief", [] { return outcome(brief::app_brief()); }, "server", too_deep, json::object(),
         "read"},
        // A million levels pass the manifest's length limit before their depth is seen.
        {"update manifest", "/desktop/latest.json", check_for_updates, "Couldn't check for updates",
         "update check failed: the manifest is ", {{"version", "0.5.2"}}, "You're up to date"},
    };
}

// Ten thousand and a million levels, of arrays and of objects.
const std::vector<std::pair<std::string, std::string>>& deep_answers() {
    static const auto made = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::size_t depth : {10'000, 1'000'000}) {
            out.emplace_back(std::to_string(depth) + " arrays", std::string(depth, '[') + std::string(depth, ']'));
            std::string objects;
            objects.reserve(depth * 12);
            for (std::size_t i = 0; i < depth; ++i) objects += R"({"results":)";
            out.emplace_back(std::to_string(depth) + " objects", objects + "{}" + std::string(depth, '}'));
        }
        return out;
    }();
    return made;
}

class NestedAnswers : public fake::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        updates::reset();
        updates::Setup s;
        s.running_version = "0.5.2";
        updates::configure(s);
    }
};

TEST_F(NestedAnswers, AreUnreadableAndTheNextAnswerIsReadAgain) {
    for (const Reader& reader : readers()) {
        for (const auto& [shape, body] : deep_answers()) {
            SCOPED_TRACE(std::string(reader.name) + ", " + shape);
            fake().on("GET", reader.route, Answer::text(body, "application/json"));
            support::LogCapture api_log("api"), updates_log("updates");
            EXPECT_EQ(reader.call(), reader.unreadable);
            const std::string logged = api_log.text() + updates_log.text();
            EXPECT_NE(logged.find(reader.logged), std::string::npos) << logged;
        }
        SCOPED_TRACE(reader.name);
        fake().on("GET", reader.route, Answer::json(reader.normal));
        EXPECT_EQ(reader.call(), reader.read);
    }
}

}  // namespace
