// reports.cpp — report records; here, the reading of server times.
#include "reports/reports.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace reports {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool valid_date(std::int64_t y, unsigned m, unsigned d) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const unsigned last = lengths[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
    return d <= last;
}

// The calendar that an instant may fall in: years -262144 to 262143, as far as
// common date libraries reach. Times beyond it are no time.
const std::int64_t first_day = days_from_civil(-262144, 1, 1);
const std::int64_t last_day = days_from_civil(262143, 12, 31);

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Splits whole seconds since the epoch into an instant, if the calendar holds it.
std::optional<Instant> from_seconds(std::int64_t secs, std::int32_t nanos) {
    const std::int64_t days = floor_div(secs, 86400);
    if (days < first_day || days > last_day) return std::nullopt;
    return Instant{days, static_cast<std::int32_t>(secs - days * 86400), nanos};
}

// A local date-time minus a zone offset, overflow-checked.
std::optional<Instant> from_local(std::int64_t year, unsigned month, unsigned day, int hour,
                                  int minute, int second, std::int32_t nanos, std::int64_t offset) {
    if (second == 60) {  // a leap second: second 59 plus one more in the fraction
        second = 59;
        nanos += 1'000'000'000;
    }
    const std::int64_t local =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    std::int64_t secs = 0;
    if (__builtin_sub_overflow(local, offset, &secs)) return std::nullopt;
    return from_seconds(secs, nanos);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at `pos`.
bool fixed_digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!is_digit(s[i])) return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// A decimal number as a double-precision reader takes it: sign, digits, an
// optional fraction, an optional exponent. Words for infinity are not numbers here.
std::optional<double> read_number(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t body = i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        if (i == s.size() || !is_digit(s[i])) return std::nullopt;
        while (i < s.size() && is_digit(s[i])) {
            if (exponent < 1'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data() + body, s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: where the first significant
        // digit stands tells which way it fell.
        std::int64_t magnitude = exponent;
        const std::string_view mantissa = s.substr(body, int_digits + (frac_digits ? frac_digits + 1 : 0));
        const std::size_t first = mantissa.find_first_of("123456789");
        if (first == std::string_view::npos) magnitude = 0;
        else if (first < int_digits) magnitude += static_cast<std::int64_t>(int_digits - first);
        else magnitude -= static_cast<std::int64_t>(first - int_digits - 1);
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Unix seconds as a number: to whole milliseconds, truncated toward zero and
// held within a signed 64-bit count.
std::optional<Instant> from_unix_seconds(double seconds) {
    const double ms = seconds * 1000.0;
    std::int64_t whole = 0;
    if (std::isnan(ms)) return std::nullopt;
    if (ms >= 9223372036854775808.0) whole = std::numeric_limits<std::int64_t>::max();
    else if (ms <= -9223372036854775808.0) whole = std::numeric_limits<std::int64_t>::min();
    else whole = static_cast<std::int64_t>(ms);
    const std::int64_t secs = floor_div(whole, 1000);
    const auto rest = static_cast<std::int32_t>(whole - secs * 1000);
    return from_seconds(secs, rest * 1'000'000);
}

// "YYYY-MM-DD?HH:MM:SS" at the start of `s`, the separator checked by the caller.
struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool date_and_time(std::string_view s, Fields& f) {
    if (s.size() < 19) return false;
    if (!fixed_digits(s, 0, 4, f.year) || s[4] != '-' || !fixed_digits(s, 5, 2, f.month) ||
        s[7] != '-' || !fixed_digits(s, 8, 2, f.day))
        return false;
    if (!valid_date(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)))
        return false;
    if (!fixed_digits(s, 11, 2, f.hour) || s[13] != ':' || !fixed_digits(s, 14, 2, f.minute) ||
        s[16] != ':' || !fixed_digits(s, 17, 2, f.second))
        return false;
    return f.hour <= 23 && f.minute <= 59 && f.second <= 60;
}

// "." and at least one digit at `pos`; digits past the ninth are read but dropped.
bool fraction(std::string_view s, std::size_t& pos, std::int32_t& nanos) {
    nanos = 0;
    if (pos >= s.size() || s[pos] != '.') return true;
    ++pos;
    std::size_t count = 0;
    while (pos < s.size() && is_digit(s[pos])) {
        if (count < 9) nanos = nanos * 10 + (s[pos] - '0');
        ++count;
        ++pos;
    }
    if (count == 0) return false;
    for (std::size_t k = count; k < 9; ++k) nanos *= 10;
    return true;
}

std::optional<Instant> rfc3339(std::string_view s) {
    Fields f;
    if (!date_and_time(s, f)) return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (!fraction(s, pos, nanos) || pos >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else {
        int sign = 0;
        if (s[pos] == '+') sign = 1, pos += 1;
        else if (s[pos] == '-') sign = -1, pos += 1;
        else if (s.substr(pos, 3) == "\xE2\x88\x92") sign = -1, pos += 3;  // U+2212 minus
        else return std::nullopt;
        int hours = 0, minutes = 0;
        if (!fixed_digits(s, pos, 2, hours) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
            !fixed_digits(s, pos + 3, 2, minutes) || minutes > 59)
            return std::nullopt;
        pos += 5;
        if (hours > 23) return std::nullopt;
        offset = sign * (hours * 3600 + minutes * 60);
    }
    if (pos != s.size()) return std::nullopt;
    return from_local(f.year, f.month, f.day, f.hour, f.minute, f.second, nanos, offset);
}

std::optional<Instant> without_zone(std::string_view s, std::int64_t offset) {
    Fields f;
    if (!date_and_time(s, f) || s[10] != 'T') return std::nullopt;
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (!fraction(s, pos, nanos) || pos != s.size()) return std::nullopt;
    return from_local(f.year, f.month, f.day, f.hour, f.minute, f.second, nanos, offset);
}

}  // namespace

std::optional<Instant> parse_time(std::string_view text, std::int64_t zone_offset) {
    const std::string_view trimmed = platform::text::trim(text);
    if (const auto number = read_number(trimmed)) return from_unix_seconds(*number);
    std::string s(trimmed);
    if (const auto blank = s.find(' '); blank != std::string::npos) s[blank] = 'T';
    if (auto instant = rfc3339(s)) return instant;
    return without_zone(s, zone_offset);
}

std::int64_t to_ms(const Instant& instant) {
    return instant.days * 86'400'000 + std::int64_t{instant.seconds} * 1000 + instant.nanos / 1'000'000;
}

}  // namespace reports
