// The session's files byte for byte: times with three decimals, the UTC origin, Session.json written and read
// back, and Markers.csv quoted so that any CSV reader gets every marker's text back exactly.
#include "formats/Markers.h"
#include "formats/SessionManifest.h"
#include "formats/SessionTime.h"
#include "formats/SkeletonIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the writers and readers against each other and against literal text, so a change to both
// sides at once still shows. In memory a host time is a whole number of microseconds, while the
// files hold milliseconds or a UTC date, and the tables cover the edges of that conversion: signs,
// missing digits and the limits of 64 bits. The time and manifest readers answer bad input with an
// empty optional; the marker and skeleton index readers return a table whose damagedLine counts
// from 1 and is 0 when nothing is wrong. The tests don't depend on each other's order, and two of
// them start from the manifest that TwoSensors builds.
TEST(SessionTime, MillisecondsHaveExactlyThreeDecimals)
{
    // The sign can't come from the whole part: -250 / 1000 is 0, yet the text must be -0.250. The
    // smallest 64-bit value has no positive counterpart, so negating it as a signed number would
    // overflow.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.000"},
        {1, "0.001"},
        {999, "0.999"},
        {1000, "1.000"},
        {1234567, "1234.567"},
        {-250, "-0.250"},
        {-1000001, "-1000.001"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775.807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775.808"},
    };
    for (const auto& [us, text] : cases) EXPECT_EQ(FormatMs(us), text);
}

TEST(SessionTime, MillisecondsAreReadBackToTheMicrosecond)
{
    // Missing decimals count as zeros, so 12.5 is 12500, but a fourth decimal is refused rather
    // than rounded. The last three cases sit at the 64-bit limit: 9223372036854775 * 1000 still
    // fits and adding 807 reaches the maximum, adding 808 passes it, and 9223372036854779 * 1000
    // is already too large before its decimals are added.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1520.125", 1520125},
        {"-0.250", -250},
        {"7", 7000},
        {"12.5", 12500},
        {"0.000", 0},
        {"", std::nullopt},
        {"1.2345", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1e3", std::nullopt},
        {"--1", std::nullopt},
        {"1,5", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775.807", 9223372036854775807LL},
        {"9223372036854775.808", std::nullopt},
        {"9223372036854779.999", std::nullopt},
    };
    for (const auto& [text, us] : cases) EXPECT_EQ(ParseMs(text), us) << text;
    for (const std::int64_t us : {0LL, 1LL, -1LL, 1520125LL, -9223372036854775LL}) EXPECT_EQ(ParseMs(FormatMs(us)), us);
}

TEST(SessionTime, TheOriginIsWrittenAsUtcAndReadBack)
{
    // The dates include a leap day, a day in 1900, which had no 29 February, and a moment just
    // before 1970. For that one, -1 has to round down to the millisecond before it, giving 59.999
    // and not the epoch itself.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1798068940123000, "2026-12-23T23:35:40.123Z"},
        {1709208000000000, "2024-02-29T12:00:00.000Z"},
        {-2203891200000000, "1900-03-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& [us, text] : cases) {
        EXPECT_EQ(FormatUtcMs(us), text);
        // The text holds whole milliseconds, so -1 comes back as -1000. The remainder keeps the
        // sign of us, so -1 - (-1) - 1000 = -1000. The 1900 case is a whole second and needs no
        // adjustment.
        EXPECT_EQ(ParseUtc(text), us < 0 && us > -1000 ? us - us % 1000 - 1000 : us) << text;
    }
    // Microseconds below the millisecond are not written.
    EXPECT_EQ(FormatUtcMs(1798068940123999), "2026-12-23T23:35:40.123Z");
    EXPECT_EQ(ParseUtc("2026-12-23T23:35:40Z"), 1798068940000000);
    // The reader takes up to six decimals and keeps them, although the writer stops at three.
    EXPECT_EQ(ParseUtc("2026-12-23T23:35:40.123456Z"), 1798068940123456);
    // Refused here are a missing zone, a point without digits, a blank in place of the T, days and
    // months that don't exist, hour 24, a seventh decimal and anything after the Z.
    for (const char* bad : {"", "2026-12-23", "2026-12-23T23:35:40", "2026-12-23T23:35:40.Z", "2026-12-23 23:35:40Z",
                            "2026-02-30T00:00:00Z", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                            "2026-12-23T24:00:00Z", "2026-12-23T23:35:40.1234567Z", "2026-12-23T23:35:40Zjunk"}) {
        EXPECT_EQ(ParseUtc(bad), std::nullopt) << bad;
    }
}

// The two sensors are opposites: front has a clock fit and arrival figures, while side keeps its
// defaults, so one manifest covers both the filled and the null form of the fields.
SessionManifest TwoSensors()
{
    SessionManifest manifest;
    manifest.programVersion = "1.1.0";
    manifest.originUtcUs = 1798068940123000;
    manifest.folder = "C:\\KinectData\\study\\day 1";
    SessionSensor front;
    front.id = "front";
    front.runFolder = "front";
    front.startedUs = 412;
    // Both lists are positional, so reordering the fields of either struct would silently move
    // these numbers to other names.
    front.clock = {true, -6996.5, 300.25, 7000, 67000};
    front.arrivals = {1800, 1.25, 6.5, 412.0, 12, 20.0, 0, 0};
    SessionSensor side;
    // The id has backslashes, an ampersand and a two-byte UTF-8 letter. The folder name has
    // underscores for the first two and keeps the letter.
    side.id = "USB\\VID_045E&PID_02AE\\A00366\xC3\xA9";
    side.runFolder = "USB_VID_045E_PID_02AE_A00366\xC3\xA9";
    manifest.sensors = {front, side};
    return manifest;
}

TEST(SessionManifest, IsWrittenInItsLayout)
{
    // In a raw string the doubled backslashes are really two characters, as JSON escapes them, and
    // the text ends with a line break. The arrival figures sit inside the clock object, so a
    // sensor without a valid clock shows neither.
    const std::string expected = R"({
  "format": "pavoret-session",
  "formatVersion": 1,
  "program": "Pavoret",
  "programVersion": "1.1.0",
  "origin": "2026-12-23T23:35:40.123Z",
  "folder": "C:\\KinectData\\study\\day 1",
  "complete": false,
  "sensors": [
    {
      "id": "front",
      "runFolder": "front",
      "startedMs": 0.412,
      "stoppedMs": null,
      "clock": {
        "offsetMs": -6996.5,
        "driftPpm": 300.25,
        "firstStampMs": 7000,
        "lastStampMs": 67000,
        "arrivals": 1800,
        "residualMs": {
          "p50": 1.25,
          "p99": 6.5,
          "max": 412.0
        },
        "lateOutliers": 12,
        "lateOutlierMs": 20.0,
        "rejected": 0,
        "restarts": 0
      }
    },
    {
      "id": "USB\\VID_045E&PID_02AE\\A00366é",
      "runFolder": "USB_VID_045E_PID_02AE_A00366é",
      "startedMs": null,
      "stoppedMs": null,
      "clock": null
    }
  ],
  "markers": "Markers.csv"
}
)";
    EXPECT_EQ(FormatSessionManifest(TwoSensors()), expected);
}

TEST(SessionManifest, ReadsBackWhatItWrote)
{
    SessionManifest manifest = TwoSensors();
    manifest.complete = true;
    // These two times are null in the layout test, so here their numeric form is read. 60000123 is
    // written as 60000.123, which has no exact binary value, and must still return to the same
    // microsecond; -5 becomes -0.005, a sign before a zero whole part.
    manifest.sensors[0].stoppedUs = 60000123;
    manifest.sensors[1].startedUs = -5;
    std::string error;
    const std::optional<SessionManifest> read = ParseSessionManifest(FormatSessionManifest(manifest), &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->originUtcUs, manifest.originUtcUs);
    EXPECT_EQ(read->folder, manifest.folder);
    EXPECT_TRUE(read->complete);
    ASSERT_EQ(read->sensors.size(), 2u);
    EXPECT_EQ(read->sensors[0].startedUs, 412);
    EXPECT_EQ(read->sensors[0].stoppedUs, 60000123);
    EXPECT_EQ(read->sensors[1].startedUs, -5);
    EXPECT_TRUE(read->sensors[0].clock.valid);
    // Exact comparison is fair because -6996.5, 300.25 and 6.5 are all exact in binary.
    EXPECT_EQ(read->sensors[0].clock.offsetMs, -6996.5);
    EXPECT_EQ(read->sensors[0].clock.driftPpm, 300.25);
    EXPECT_EQ(read->sensors[0].clock.lastStampMs, 67000);
    EXPECT_EQ(read->sensors[0].arrivals.residualP99Ms, 6.5);
    EXPECT_EQ(read->sensors[0].arrivals.lateOutliers, 12u);
    EXPECT_FALSE(read->sensors[1].clock.valid);
    EXPECT_EQ(read->sensors[1].id, manifest.sensors[1].id);
    EXPECT_EQ(read->markersFile, "Markers.csv");
}

TEST(SessionManifest, RefusesWhatIsNotOneWithAReason)
{
    // From the fourth case on the format name is right, so it can't be the cause of the refusal.
    const char* cases[] = {
        "",
        "[1, 2]",
        R"({"format": "pavoret-run"})",
        R"({"format": "pavoret-session", "origin": "yesterday"})",
        R"({"format": "pavoret-session", "sensors": {"id": "front"}})",
        R"({"format": "pavoret-session", "sensors": [7]})",
        R"({"format": "pavoret-session", "sensors": [{"id": 7}]})",
        R"({"format": "pavoret-session", "sensors": [{"id": "a", "startedMs": "soon"}]})",
        R"({"format": "pavoret-session", "complete": "yes"})",
    };
    for (const char* text : cases) {
        // Declared inside the loop, so a reason left by one case can't pass for the next one's.
        std::string error;
        EXPECT_EQ(ParseSessionManifest(text, &error), std::nullopt) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(Markers, TextsThatNeedQuotesAreQuotedAndReadBackExactly)
{
    const std::vector<std::string> columns = {"front:skeleton", "side,left:depth"};
    // Each marker has one frame for each column, in column order; an empty optional becomes an
    // empty cell, not a 0.
    std::vector<MarkerLine> lines = {
        {1520125, "trial 1 start", {47, 45}},
        {8013500, "subject said \"stop\", then sat down", {242, std::nullopt}},
        {9000000, "two\nlines", {270, 268}},
        {9500000, "windows\r\nline", {285, 283}},
        {10000000, " blank at the start", {300, 298}},
        {10500000, "", {315, 313}},
        {11000000, "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93", {330, 328}},
        {-250, "\"", {std::nullopt, std::nullopt}},
    };
    std::string file = MarkersHeader(columns);
    for (const MarkerLine& line : lines) file += FormatMarkerLine(line);
    // Commas, quotes, line breaks and a leading blank call for quotes; an empty text and UTF-8
    // letters don't. A lone quote becomes four: the opening one, the doubled character and the
    // closing one. Line breaks inside a text stay as they were, though each record ends in CR LF.
    const std::string expected =
        "host_time_ms,text,front:skeleton,\"side,left:depth\"\r\n"
        "1520.125,trial 1 start,47,45\r\n"
        "8013.500,\"subject said \"\"stop\"\", then sat down\",242,\r\n"
        "9000.000,\"two\nlines\",270,268\r\n"
        "9500.000,\"windows\r\nline\",285,283\r\n"
        "10000.000,\" blank at the start\",300,298\r\n"
        "10500.000,,315,313\r\n"
        "11000.000,\xC3\xA9t\xC3\xA9 \xE2\x9C\x93,330,328\r\n"
        "-0.250,\"\"\"\",,\r\n";
    EXPECT_EQ(file, expected);

    const MarkerTable table = ParseMarkers(file);
    EXPECT_EQ(table.damagedLine, 0u) << table.damage;
    EXPECT_EQ(table.frameColumns, columns);
    ASSERT_EQ(table.lines.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(table.lines[i].hostUs, lines[i].hostUs) << i;
        EXPECT_EQ(table.lines[i].text, lines[i].text) << i;
        EXPECT_EQ(table.lines[i].frames, lines[i].frames) << i;
    }
}

TEST(Markers, ADamagedFileKeepsItsWholeLinesAndSaysWhereItBreaks)
{
    const std::string header = "host_time_ms,text,front:skeleton\r\n";
    const std::string good = "1.000,a,1\r\n";
    struct Case {
        std::string text;
        std::size_t damagedLine;
        std::size_t wholeLines;
    };
    const Case cases[] = {
        {"", 1, 0},
        {"frame,text\r\n", 1, 0},
        {header + good + "2.000,b,2", 3, 1},
        {header + good + "2.000,\"open quote,2\r\n", 3, 1},
        {header + good + "2.000,b\r\n", 3, 1},
        {header + good + "soon,b,2\r\n", 3, 1},
        {header + good + "2.0001,b,2\r\n", 3, 1},
        {header + good + "2.000,b,-2\r\n", 3, 1},
        {header + good + "2.000,b,4294967296\r\n", 3, 1},
        {header + good + "2.000,\"b\"x,2\r\n", 3, 1},
        {header + good + "2.000,b\"x,2\r\n", 3, 1},
        {header + good + "2.000,b,2\n3.5,c,\n", 0, 3},
    };
    for (const Case& c : cases) {
        const MarkerTable table = ParseMarkers(c.text);
        EXPECT_EQ(table.damagedLine, c.damagedLine) << c.text;
        EXPECT_EQ(table.lines.size(), c.wholeLines) << c.text;
        if (c.damagedLine) {
            EXPECT_FALSE(table.damage.empty()) << c.text;
        }
    }
}

TEST(SkeletonIndex, IsWrittenInItsLayoutAndReadBack)
{
    std::string file = SkeletonIndexHeader();
    // The last entry takes the largest unsigned 32-bit frame number together with negative times;
    // -12 microseconds is written as -0.012.
    const std::vector<SkeletonIndexLine> lines = {{57, 1900, 1523456}, {58, 1933, 1556790}, {4294967295u, -5, -12}};
    for (const SkeletonIndexLine& line : lines) file += FormatSkeletonIndexLine(line);
    EXPECT_EQ(file,
              "frame_number,time_stamp_ms,host_time_ms\r\n57,1900,1523.456\r\n58,1933,1556.790\r\n"
              "4294967295,-5,-0.012\r\n");
    const SkeletonIndex index = ParseSkeletonIndex(file);
    EXPECT_EQ(index.damagedLine, 0u) << index.damage;
    // Stops the test here if the counts differ, because the loop below indexes both lists.
    ASSERT_EQ(index.lines.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(index.lines[i].frameNumber, lines[i].frameNumber);
        EXPECT_EQ(index.lines[i].timeStampMs, lines[i].timeStampMs);
        EXPECT_EQ(index.lines[i].hostUs, lines[i].hostUs);
    }
    const std::string header = SkeletonIndexHeader();
    const std::pair<std::string, std::size_t> damaged[] = {
        {"", 1},
        {"frame,time\r\n", 1},
        {header + "57,1900,1523.456", 2},
        {header + "57,1900\r\n", 2},
        {header + "57,1900,1523.456,x\r\n", 2},
        {header + "a,1900,1.000\r\n", 2},
        {header + "1,2,3.0001\r\n", 2},
        {header + "1,2,3\n4,5,6\n", 0},
    };
    for (const auto& [text, line] : damaged) EXPECT_EQ(ParseSkeletonIndex(text).damagedLine, line) << text;
}

}  // namespace
