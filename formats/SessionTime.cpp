/*
 * Turns microsecond times into text and back, with integer arithmetic throughout. Session times go
 * through FormatMs and ParseMs as milliseconds, and the calendar origin goes through FormatUtcMs
 * and ParseUtc by way of a day count from 1970-01-01. The two civil-calendar helpers are inverses
 * of each other. The parsers accept the whole text or nothing, so a stray character at the end
 * yields nullopt.
 */
#include "formats/SessionTime.h"

#include <cstdio>
#include <limits>

namespace {

// Floor division, so that times before 1970 fall into the right day and second.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    // C++ division truncates towards zero: -1 / 1000 is 0 with remainder -1, so one is taken off
    // to give -1. An exact -2000 / 1000 stays -2.
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// The civil-from-days and days-from-civil algorithms of the proleptic Gregorian calendar: years are shifted to
// start on the 1st of March, so that a leap day ends its year.
void CivilFromDays(std::int64_t days, std::int64_t* year, int* month, int* day)
{
    // Moves day 0 from 1970-01-01 to 0000-03-01. Day 0 becomes 719468: era 4, day of era 135080,
    // year of era 369, day of year 306, shifted month 10, which comes out as 1970-01-01.
    days += 719468;
    const std::int64_t era = FloorDivide(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    *month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

// The inverse of CivilFromDays. It does not check its arguments, so ParseUtc rules out impossible
// dates before calling it.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDivide(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Reads exactly `count` decimal digits from `at`. On failure `value` may already hold a part of
// the number.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int* value)
{
    if (at + count > text.size()) return false;
    *value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string FormatMs(std::int64_t us)
{
    // The sign is written apart from the number because -250 has a whole part of 0, and "-0.250"
    // would lose its minus.
    const bool negative = us < 0;
    // Unsigned, so that the most negative value has a magnitude too.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%03llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000), static_cast<unsigned long long>(magnitude % 1000));
    return text;
}

std::string FormatUtcMs(std::int64_t utcUs)
{
    // Each step rounds down, so -1 us becomes ms -1, second -1, day -1 and second of day 86399:
    // "1969-12-31T23:59:59.999Z".
    const std::int64_t ms = FloorDivide(utcUs, 1000);
    const std::int64_t seconds = FloorDivide(ms, 1000);
    const std::int64_t days = FloorDivide(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, &year, &month, &day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<long long>(year), month, day,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), static_cast<int>(ms - seconds * 1000));
    return text;
}

std::optional<std::int64_t> ParseUtc(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test has to come before the direct indexing; 20 characters is the shortest form,
    // without a fraction.
    if (!Digits(text, 0, 4, &year) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, &month) ||
        text[7] != '-' || !Digits(text, 8, 2, &day) || text[10] != 'T' || !Digits(text, 11, 2, &hour) ||
        text[13] != ':' || !Digits(text, 14, 2, &minute) || text[16] != ':' || !Digits(text, 17, 2, &second)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t fraction = 0;
    if (text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        // Stops after six digits; a seventh is then found where the Z should be and the text is
        // refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
            fraction = fraction * 10 + (text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 6; ++digits) fraction *= 10;
    }
    if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked first because it indexes monthDays.
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000000 + fraction;
}

std::optional<std::int64_t> ParseMs(std::string_view text)
{
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t whole = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        // Leaves room for another digit up to 9, so the next line cannot overflow.
        if (whole > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    std::int64_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::size_t decimals = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++decimals) {
            // A fourth decimal is refused, not rounded.
            if (decimals == 3) return std::nullopt;
            fraction = fraction * 10 + (text[i] - '0');
        }
        if (decimals == 0) return std::nullopt;
        // Pads to microseconds: the 5 of "12.5" becomes 500.
        for (; decimals < 3; ++decimals) fraction *= 10;
    }
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // The largest magnitude is 9223372036854775.807 for both signs, so neither the sum nor the
    // negation below overflows.
    if (i != text.size() || whole > most / 1000 || (whole == most / 1000 && fraction > most % 1000)) {
        return std::nullopt;
    }
    const std::int64_t us = whole * 1000 + fraction;
    return negative ? -us : us;
}
