// Times of the session's clock and its calendar origin as the session's files write them. Portable and stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "1234.567": microseconds as milliseconds with exactly three decimals ("-0.250" before the origin).
std::string FormatMs(std::int64_t us);
// Microseconds from milliseconds with at most three decimals ("1520.125", "-12.5", "7"); nullopt for anything else.
std::optional<std::int64_t> ParseMs(std::string_view text);
// "2026-12-23T23:35:40.123Z" (ISO 8601, UTC) from microseconds since 1970-01-01 UTC, rounded down to the
// millisecond.
std::string FormatUtcMs(std::int64_t utcUs);
// Microseconds since 1970-01-01 UTC from "YYYY-MM-DDTHH:MM:SS[.fraction]Z" (up to six decimals); nullopt when the
// text is not that or names no real date.
std::optional<std::int64_t> ParseUtc(std::string_view text);
