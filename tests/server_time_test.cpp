// Server times: the forms the service writes, read into milliseconds.
#include "chat/chat.h"
#include "reports/reports.h"
#include "core/settings.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Offsets are seconds east of UTC; 28,800 seconds is eight hours.
constexpr std::int64_t china = 28'800;
constexpr std::int64_t utc = 0;

// ms is the expected Unix time in milliseconds, or none when the text must not read as a time.
struct Case {
    std::string text;
    std::int64_t offset;
    std::optional<std::int64_t> ms;
};

class ServerTime : public ::testing::TestWithParam<Case> {};

TEST_P(ServerTime, ReadsAsMilliseconds) {
    const Case& c = GetParam();
    EXPECT_EQ(chat::timestamp_ms(c.text, c.offset), c.ms) << "text: [" << c.text << "]";
}

// Without a zone, the same wall time read at the china offset comes out 28,800,000 ms earlier than
// at UTC. Digits past milliseconds are cut, not rounded, and second 60 reads as the following
// midnight. Offsets need a colon, run up to 23:59, and must follow the time directly. The sign
// written as bytes reads as negative, 28,800,000 ms later than UTC. Among bare numbers, 1e-400
// underflows to zero, while 1e300 gives none.
INSTANTIATE_TEST_SUITE_P(
    Forms, ServerTime,
    ::testing::Values(
        // A time without a zone takes the caller's offset.
        Case{"2024-05-01 08:00:00", china, 1714521600000},
        Case{"2024-05-01 08:00:00", utc, 1714550400000},
        Case{"2024-05-01T08:00:00", utc, 1714550400000},
        Case{"2024-05-01T08:00:00.123", utc, 1714550400123},
        Case{"2024-05-01T23:59:60", utc, 1714608000000},
        // A written zone wins over the caller's offset.
        Case{"2024-05-01T08:00:00+08:00", utc, 1714521600000},
        Case{"2024-05-01T08:00:00+08:00", china, 1714521600000},
        Case{"2024-05-01T00:00:00Z", china, 1714521600000},
        Case{"2024-05-01t00:00:00z", utc, 1714521600000},
        Case{"2024-05-01T08:00:00.123Z", china, 1714550400123},
        Case{"2024-05-01T08:00:00.1239999999Z", utc, 1714550400123},
        Case{"2024-05-01T08:00:00\xE2\x88\x92" "08:00", utc, 1714579200000},
        Case{"2024-05-01T08:00:00+23:59", utc, 1714464060000},
        Case{"2024-05-01T23:59:60Z", china, 1714608000000},
        // Bare numbers are Unix seconds whatever the offset.
        Case{"1714521600", china, 1714521600000},
        Case{"1714521600.25", utc, 1714521600250},
        Case{"2024", china, 2024000},
        Case{"-1.5", utc, -1500},
        Case{"+1e3", utc, 1000000},
        Case{"1e-400", utc, 0},
        // Blanks around the text do not matter.
        Case{"  2024-05-01T00:00:00Z  ", utc, 1714521600000},
        Case{"\t\xC2\xA0" "1714521600\xE3\x80\x80\n", utc, 1714521600000},
        // No time.
        Case{"2024-05-01", utc, std::nullopt},
        Case{"", utc, std::nullopt},
        Case{"   ", utc, std::nullopt},
        Case{"yesterday", utc, std::nullopt},
        Case{"inf", utc, std::nullopt},
        Case{"NaN", utc, std::nullopt},
        Case{"2024-05-01T08:00:00+0800", utc, std::nullopt},
        Case{"2024-05-01 08:00:00 +08:00", utc, std::nullopt},
        Case{"2024-05-01T08:00:00+24:00", utc, std::nullopt},
        Case{"2024-05-01T08:00:00+08:60", utc, std::nullopt},
        Case{"2024-02-30T00:00:00Z", utc, std::nullopt},
        Case{"2024-05-01T24:00:00Z", utc, std::nullopt},
        Case{"2024-05-01T08:00:00.Z", utc, std::nullopt},
        Case{"2024-05-01T08:00:00Zjunk", utc, std::nullopt},
        Case{"1e300", utc, std::nullopt},
        Case{"1e400", utc, std::nullopt}));

// Minus 1.5 seconds lands on day -1 at 86,400 − 1.5 = 86,398.5 seconds into the day. It is held as
// 86,398 seconds plus 500,000,000 nanoseconds.
TEST(ServerTime, NegativeSecondsFloorIntoThePreviousDay) {
    const auto instant = reports::parse_time("-1.5", 0);
    ASSERT_TRUE(instant);
    EXPECT_EQ(*instant, (reports::Instant{-1, 86398, 500'000'000}));
}

// Seconds stay at 86,399 and the extra second goes into the nanoseconds, which reach 1,500,000,000
// instead of staying below one second.
TEST(ServerTime, LeapSecondIsHeldAsAnExtraSecondInTheFraction) {
    const auto instant = reports::parse_time("2024-05-01T23:59:60.5Z", 0);
    ASSERT_TRUE(instant);
    EXPECT_EQ(instant->seconds, 86399);
    EXPECT_EQ(instant->nanos, 1'500'000'000);
}

}  // namespace

namespace {

// The chat offset is eight hours for the china region, and zero for the global region or when no
// region is set.
TEST(ServerTime, ChatZoneFollowsTheChosenRegion) {
    const struct {
        std::optional<Region> region;
        std::int64_t offset;
    } cases[] = {{Region::china, 28'800}, {Region::global, 0}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(support::succeeded(settings::update([&](Settings& s) { s.region = c.region; })));
        EXPECT_EQ(chat::zone_offset(), c.offset);
    }
}

}  // namespace
