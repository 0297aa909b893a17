// Record links, their API paths, the record and list commands, and the service
// search, against the fake service.
#include "shell/entity.h"
#include "frame/lookup.h"

#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using fake::Answer;
using nlohmann::json;

// Surrounding spaces, a query and a fragment are dropped. Companies, deals, clinical and ip take
// one segment; assets takes two. Refused links include: no leading slash, a doubled slash, a
// capitalised or unknown kind, a trailing slash, a wrong segment count, an empty segment, a ".."
// segment, a blank segment and a control byte. A 500-character segment passes and 501 is refused.
// The api column gives the exact percent form sent.
TEST(RecordLink, ParsesAndMapsToTheApi) {
    const std::string four_times = "%25" "25" "25" "41";  // "A" encoded four times over
    const std::string long_name(500, 'x');
    const std::string long_api = "/api/companies/" + long_name;
    const struct {
        std::string link;
        const char* api;  // nullptr: not a record
    } cases[] = {
        {"/companies/Acme", "/api/companies/Acme"},
        {"  /companies/Acme?tab=deals#top ", "/api/companies/Acme"},
        {"/assets/Acme/AB-101", "/api/assets/Acme/AB-101"},
        {"/deals/x", "/api/deals/x"},
        {"/clinical/NCT1", "/api/clinical/NCT1"},
        {"/ip/k1", "/api/ip/k1"},
        {"companies/Acme", nullptr},
        {"//companies/Acme", nullptr},
        {"/Companies/Acme", nullptr},
        {"/drugs/Acme", nullptr},
        {"/companies/Acme/", nullptr},
        {"/assets/Acme", nullptr},
        {"/deals/a/b", nullptr},
        {"/ip/", nullptr},
        {"/companies/%2E%2E", nullptr},
        {"/companies/%20", nullptr},
        {"/companies/a%01b", nullptr},
        {"/companies/Acme%2520Bio", "/api/companies/Acme%20Bio"},
        {"/companies/AC%252FDC", "/api/companies/AC%252FDC"},
        {"/companies/" + four_times, "/api/companies/%2541"},
        {"/companies/%FF", "/api/companies/%25FF"},
        {"/companies/" + long_name, long_api.c_str()},
        {"/companies/" + long_name + "x", nullptr},
        {"/companies/艾可 生物", "/api/companies/%E8%89%BE%E5%8F%AF%20%E7%94%9F%E7%89%A9"},
        {"/companies/a!~*'()b", "/api/companies/a!~*'()b"},
    };
    // A null api marks a link that parse_link must refuse; the rest must parse and map to that
    // path.
    for (const auto& c : cases) {
        const auto link = entity::parse_link(c.link);
        if (!c.api) {
            EXPECT_FALSE(link) << c.link;
            continue;
        }
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(entity::api_path(*link), c.api) << c.link;
    }
}

TEST(RecordLink, SegmentsKeepTheirBlanks) {
    // Segments hold decoded text: %20 becomes a space that is not trimmed, and %2F becomes a slash
    // inside the second segment instead of a split.
    const auto link = entity::parse_link("/assets/%20Acme/AB%2F1");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, entity::Kind::assets);
    EXPECT_EQ(link->segments, (std::vector<std::string>{" Acme", "AB/1"}));
}

TEST(TidyText, CollapsesTrimsAndCuts) {
    // Runs of any whitespace collapse to one space and both ends are trimmed. The ideographic
    // space counts as whitespace too.
    EXPECT_EQ(lookup::tidy_text("  a \t\n b  ", 200), "a b");
    EXPECT_EQ(lookup::tidy_text("\u3000", 200), "");
    EXPECT_EQ(lookup::tidy_text("abcdef", 3), "abc");
    // The limit counts characters, not bytes: two CJK characters are kept whole, six bytes in
    // UTF-8.
    EXPECT_EQ(lookup::tidy_text("艾可生物", 2), "艾可");
}

class Records : public fake::ServiceTest {};

TEST_F(Records, AnIdHoldingASlashReachesTheServiceAsOneSegment) {
    // The answer's keys arrive in the order b, a. The expected dump lists a first because
    // nlohmann::json's default object keeps keys sorted.
    fake().on("GET", "/api/companies/*", Answer::json({{"b", 1}, {"a", 2}}));
    const Reply r = entity::app_entity("/companies/AC%252FDC");
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.value.dump(), R"({"a":2,"b":1})");
    // The encoded slash stays encoded in the target, so the service sees one id segment.
    EXPECT_EQ(fake().requests().back().target, "/api/companies/AC%252FDC");
}

TEST_F(Records, ListsAndPages) {
    // Page 0 is sent as page 1, and 5000 is capped at 1000. List names are case-sensitive and must
    // belong to the record's kind. A refused list or link fails before any request is made.
    fake().on("GET", "/api/companies/*/*", Answer::json({{"items", json::array()}}));
    const struct {
        const char* link;
        const char* list;
        std::uint32_t page;
        const char* target;  // or the failure
    } cases[] = {
        {"/companies/A", "deals", 0, "/api/companies/A/deals?page=1"},
        {"/companies/A", "assets", 1000, "/api/companies/A/assets?page=1000"},
        {"/companies/A", "trials", 5000, "/api/companies/A/trials?page=1000"},
        {"/companies/A", "Deals", 1, "not a list of this record"},
        {"/deals/x", "trials", 1, "not a list of this record"},
        {"/assets/A/B", "assets", 1, "not a list of this record"},
        {"/nothing", "deals", 1, "not a record"},
    };
    for (const auto& c : cases) {
        fake().clear_requests();
        const Reply r = entity::app_entity_list(c.link, c.list, c.page);
        if (r.ok) {
            ASSERT_EQ(fake().requests().size(), 1u);
            EXPECT_EQ(fake().requests().back().target, c.target) << c.link << " " << c.list;
        } else {
            EXPECT_EQ(r.failure, c.target) << c.link << " " << c.list;
            EXPECT_TRUE(fake().requests().empty());
        }
    }
    // A 404 from the service becomes the failure text "not_found".
    fake().on("GET", "/api/companies/*", Answer::json({}, 404));
    EXPECT_EQ(entity::app_entity("/companies/Gone").failure, "not_found");
}

TEST_F(Records, SearchSendsTheTidiedQueryAndPassesResultsThrough) {
    const struct {
        const char* what;
        Answer answer;
        const char* value;
    } cases[] = {
        {"results", Answer::json({{"results", {{"companies", json::array()}}}}), R"({"companies":[]})"},
        {"results null", Answer::json({{"results", nullptr}}), "null"},
        {"no results", Answer::json({{"other", 1}}), "{}"},
        {"not an object", Answer::json(json::array()), "{}"},
    };
    for (const auto& c : cases) {
        fake().reset();
        fake().on("GET", "/api/search/global", c.answer);
        // The query is tidied before sending, and its inner space is sent as "+", with a fixed
        // limit of 5.
        const Reply r = lookup::lookup_search("  acme \n bio ");
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.value.dump(), c.value) << c.what;
        EXPECT_EQ(fake().requests().back().target, "/api/search/global?q=acme+bio&limit=5");
    }
    fake().clear_requests();
    // A query that tidies to nothing gives an empty object without contacting the service, and a
    // 503 gives "busy".
    const Reply blank = lookup::lookup_search(" \t ");
    EXPECT_EQ(blank.value.dump(), "{}");
    EXPECT_TRUE(fake().requests().empty());
    fake().on("GET", "/api/search/global", Answer::json({}, 503));
    EXPECT_EQ(lookup::lookup_search("x").failure, "busy");
}

}  // namespace
