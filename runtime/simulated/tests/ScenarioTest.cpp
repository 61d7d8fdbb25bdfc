// Scenario parsing: good and bad lines, the error's file and line, and what the runtime offers afterwards.
#include "runtime/simulated/tests/TestSupport.h"

#include "runtime/simulated/Scenario.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace simulated::testing {
namespace {

using namespace runtime;

// Pins down what a sensor line yields when it carries nothing but an ID. Scenarios in other tests
// write a bare "sensor a" and so run on these values, which is why a changed default can reach
// further than this test.
TEST(ScenarioTest, SensorDefaults)
{
    ParseResult parsed = ParseScenario("sensor front\n", "s.txt");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Has to be an ASSERT: it leaves the test before sensors[0] is read from an empty list.
    ASSERT_EQ(parsed.scenario.sensors.size(), 1u);
    const SensorOptions& sensor = parsed.scenario.sensors[0];
    EXPECT_EQ(sensor.id, u"front");
    EXPECT_EQ(sensor.status, kStatusReady);
    EXPECT_EQ(sensor.people, 2);
    EXPECT_EQ(sensor.seed, 1u);
    EXPECT_TRUE(sensor.cameraSettings);
    EXPECT_TRUE(sensor.audio);
    EXPECT_TRUE(sensor.skeleton);
    EXPECT_EQ(sensor.initialise, kOk);
    EXPECT_FALSE(sensor.openFails);
}

// Each value here differs from the default checked in the test above, so an option that is
// accepted but never stored still fails. The seed is 2^32 - 1, the largest that fits; the table of
// malformed lines holds the next number up, 4294967296, which is refused.
TEST(ScenarioTest, EveryOptionIsRead)
{
    ParseResult parsed = ParseScenario(
        "sensor side status=NotPowered people=0 seed=4294967295 camera-settings=no audio=no skeleton=no "
        "initialise=0x83010009 open=fail\n",
        "s.txt");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const SensorOptions& sensor = parsed.scenario.sensors.at(0);
    EXPECT_EQ(sensor.status, kStatusNotPowered);
    EXPECT_EQ(sensor.people, 0);
    EXPECT_EQ(sensor.seed, 4294967295u);
    EXPECT_FALSE(sensor.cameraSettings);
    EXPECT_FALSE(sensor.audio);
    EXPECT_FALSE(sensor.skeleton);
    EXPECT_EQ(sensor.initialise, kInitialisedWithoutEmitterControl);
    EXPECT_TRUE(sensor.openFails);
}

// A status may be given as a word or as a number, and hex digits may be in either case. The last
// row has a number without a name, which must come through unchanged instead of being refused.
TEST(ScenarioTest, StatusesByNameAndNumber)
{
    struct Case {
        const char* word;
        SensorStatus status;
    };
    const Case cases[] = {
        {"Connected", kStatusReady},          {"Initializing", kStatusInitializing},
        {"NotGenuine", kStatusNotGenuine},    {"InsufficientBandwidth", kStatusInsufficientBandwidth},
        {"NotSupported", kStatusNotSupported}, {"Disconnected", kStatusDisconnected},
        {"NotReady", kStatusNotReady},        {"NotPowered", kStatusNotPowered},
        {"0x8301027F", kStatusNotPowered},    {"0x8301027f", kStatusNotPowered},
        {"0", kStatusReady},                  {"0x12345678", Code(0x12345678)},
    };
    for (const Case& c : cases) {
        // The word is tried in a status event, giving for example "sensor a\nat 1 status a
        // 0x8301027F\n". The sensor line has to come first, because an event for an ID that isn't
        // present is an error.
        ParseResult parsed = ParseScenario(std::string("sensor a\nat 1 status a ") + c.word + "\n", "s.txt");
        ASSERT_TRUE(parsed.ok) << c.word << ": " << parsed.error;
        EXPECT_EQ(parsed.scenario.events.at(0).sensor.status, c.status) << c.word;
    }
}

// One text gathers the layout the parser must tolerate: CRLF line ends, blank lines, whole-line
// and trailing comments, leading blanks, a tab between words and a last line without a line end.
// The events stand in the file at 10, 2.5, 4, 4 and 0.5 seconds and must come out as 0.5, 2.5, 4,
// 4, 10.
TEST(ScenarioTest, TimedEventsInTimeOrder)
{
    ParseResult parsed = ParseScenario(
        "# two sensors at start\r\n"
        "sensor front people=3 seed=7   # trailing comment\r\n"
        "\r\n"
        "  sensor\tside status=NotPowered  \r\n"
        "at 10 detach front\r\n"
        "at 2.5 status side 0\r\n"
        "at 4 attach late audio=no\r\n"
        "at 4 status late NotReady\r\n"
        "at .5 status front NotReady",
        "s.txt");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Only the two sensor lines count here. The sensor "late" arrives through an attach event and
    // so appears among the events, not among the sensors present at the start.
    ASSERT_EQ(parsed.scenario.sensors.size(), 2u);
    EXPECT_EQ(parsed.scenario.sensors[0].id, u"front");
    EXPECT_EQ(parsed.scenario.sensors[0].people, 3);
    EXPECT_EQ(parsed.scenario.sensors[1].id, u"side");
    const auto& events = parsed.scenario.events;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_DOUBLE_EQ(events[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ(events[1].seconds, 2.5);
    // The attach and the status of "late" share the time 4. If sorting swapped them, the status
    // would refer to a sensor that isn't there yet.
    EXPECT_EQ(events[2].kind, EventKind::Attach);
    EXPECT_FALSE(events[2].sensor.audio);
    EXPECT_EQ(events[3].kind, EventKind::Status);  // same time: file order
    EXPECT_EQ(events[3].sensor.status, kStatusNotReady);
    EXPECT_EQ(events[4].kind, EventKind::Detach);
    EXPECT_EQ(events[4].sensor.id, u"front");
}

TEST(ScenarioTest, MalformedLinesNameFileAndLine)
{
    // The line counts from 1. The last field is a fragment the message must contain, not its whole
    // wording, so messages can be reworded around it.
    struct Case {
        const char* text;
        int line;
        const char* mentions;
    };
    const Case cases[] = {
        {"sensr a\n", 1, "unknown directive"},
        {"sensor\n", 1, "missing ID"},
        {"sensor people=2\n", 1, "missing ID"},
        {"sensor a people=7\n", 1, "people"},
        {"sensor a people=two\n", 1, "people"},
        {"sensor a seed=-1\n", 1, "seed"},
        {"sensor a seed=4294967296\n", 1, "seed"},
        {"sensor a colour=yes\n", 1, "unknown option"},
        {"sensor a audio\n", 1, "audio"},
        {"sensor a audio=maybe\n", 1, "audio"},
        {"sensor a status=Sleeping\n", 1, "status"},
        {"sensor a initialise=0xZZ\n", 1, "initialise"},
        {"sensor a initialise=0x123456789\n", 1, "initialise"},
        {"sensor a open=maybe\n", 1, "open"},
        {"sensor a people=2 people=3\n", 1, "twice"},
        {"# fine\nsensor a\nsensor a\n", 3, "twice"},
        {"sensor a\nat x status a 0\n", 2, "time"},
        {"sensor a\nat -1 status a 0\n", 2, "time"},
        {"sensor a\nat 1e3 status a 0\n", 2, "time"},
        {"sensor a\nat 1.2.3 status a 0\n", 2, "time"},
        {"sensor a\nat\n", 2, "time"},
        {"sensor a\nat 1\n", 2, "missing event"},
        {"sensor a\nat 1 explode a\n", 2, "unknown event"},
        {"sensor a\nat 1 status\n", 2, "missing ID"},
        {"sensor a\nat 1 status a\n", 2, "missing status"},
        {"sensor a\nat 1 status a Asleep\n", 2, "bad status"},
        {"sensor a\nat 1 status a 0 extra\n", 2, "unexpected"},
        {"sensor a\nat 1 status b 0\n", 2, "no such sensor"},
        {"sensor a\nat 1 detach a now\n", 2, "unexpected"},
        {"sensor a\nat 1 attach a\n", 2, "already attached"},
        {"sensor a\nat 1 attach b people=9\n", 2, "people"},
        {"sensor a\nat 1 detach a\nat 2 status a 0\n", 3, "no such sensor"},
        {"sensor a\nat 2 detach a\nat 1 detach a\n", 2, "no such sensor"},  // replayed in time order
        {"sensor r replay=\n", 1, "missing folder"},
        {"sensor r replay=\"C:\\runs\n", 1, "quote"},
        {"sensor r replay=runs speed=0\n", 1, "speed"},
        {"sensor r replay=runs speed=fast\n", 1, "speed"},
        {"sensor r replay=runs loop=maybe\n", 1, "loop"},
        {"sensor r loop=yes\n", 1, "belong to replay"},
        {"sensor r speed=2\n", 1, "belong to replay"},
        {"sensor r replay=runs people=2\n", 1, "a replayed sensor shows its recording"},
        {"sensor a\nat 1 attach r replay=runs replay=other\n", 2, "twice"},
    };
    for (const Case& c : cases) {
        ParseResult parsed = ParseScenario(c.text, "room.txt");
        EXPECT_FALSE(parsed.ok) << c.text;
        std::string where = "room.txt:" + std::to_string(c.line) + ": ";
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the message begins with the file and line.
        EXPECT_EQ(parsed.error.rfind(where, 0), 0u) << c.text << " gave: " << parsed.error;
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << c.text << " gave: " << parsed.error;
        EXPECT_TRUE(parsed.scenario.sensors.empty());
        EXPECT_TRUE(parsed.scenario.events.empty());
    }
}

TEST(ScenarioTest, ReplayOptionsWithQuotedFoldersAndTheirLines)
{
    // After the C++ escapes the parser sees "C:\My Runs\take #1" in quotes. Inside them a blank
    // doesn't end the value, '#' doesn't start a comment and a backslash stands for itself; the
    // '#' after the closing quote does start a comment.
    ParseResult parsed = ParseScenario(
        "sensor live\n"
        "sensor take replay=\"C:\\My Runs\\take #1\" loop=yes speed=0.5   # blanks and '#' inside the quotes\n"
        "at 2 attach late replay=runs/b\n",
        "s.txt");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const SensorOptions& live = parsed.scenario.sensors.at(0);
    EXPECT_TRUE(live.replayFolder.empty());
    EXPECT_EQ(live.line, 1);
    const SensorOptions& take = parsed.scenario.sensors.at(1);
    EXPECT_EQ(take.replayFolder, u"C:\\My Runs\\take #1");
    EXPECT_TRUE(take.replayLoop);
    EXPECT_DOUBLE_EQ(take.replaySpeed, 0.5);
    EXPECT_EQ(take.line, 2);
    // Sensors that arrive by an attach event take the same replay options and record their own
    // line. This one names only a folder, so it shows the defaults: no loop and speed 1.
    const SensorOptions& late = parsed.scenario.events.at(0).sensor;
    EXPECT_EQ(late.replayFolder, u"runs/b");
    EXPECT_FALSE(late.replayLoop);
    EXPECT_DOUBLE_EQ(late.replaySpeed, 1.0);
    EXPECT_EQ(late.line, 3);
}

// An ID must be unique among the sensors present at one time, not in the whole file. Here "a"
// leaves at 1, so it may return at 2, and the status at 3 finds it again.
TEST(ScenarioTest, DetachThenAttachAgainIsAllowed)
{
    ParseResult parsed = ParseScenario("sensor a\nat 1 detach a\nat 2 attach a seed=3\nat 3 status a NotReady\n", "s");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.scenario.events.size(), 3u);
}

TEST(ScenarioTest, IdsAreReadAsUtf8)
{
    // The c is written as \x63 because a hex escape swallows every hex digit that follows it:
    // "\xBC" directly before "che" would be read as \xBCc. The h isn't a hex digit and so ends the
    // escape.
    ParseResult parsed = ParseScenario("sensor K\xC3\xBC\x63he\n", "s");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.scenario.sensors.at(0).id, u"K\u00FC" u"che");
    // \xC3 opens a two-byte character and the line ends before its second byte. Such an ID is
    // refused, not repaired.
    EXPECT_FALSE(ParseScenario("sensor K\xC3\n", "s").ok);
}

TEST(ScenarioTest, AByteOrderMarkOfUtf8IsAcceptedAndOtherEncodingsAreNamed)
{
    ParseResult withMark = ParseScenario("\xEF\xBB\xBFsensor front people=3\n", "s.txt");
    ASSERT_TRUE(withMark.ok) << withMark.error;
    // The mark must be dropped before the first word is read; otherwise the line wouldn't start
    // with "sensor".
    EXPECT_EQ(withMark.scenario.sensors.at(0).id, u"front");

    struct Case {
        // A std::string and not a char pointer, since these texts contain zero bytes that would
        // cut a C string short.
        std::string text;
        const char* encoding;
    };
    const std::string sensor = "sensor a\n";
    // Widens each character to two bytes behind the given mark: 's' becomes 73 00 in little-endian
    // order and 00 73 in big-endian.
    auto wide = [&](bool bigEndian, const std::string& mark) {
        std::string out = mark;
        for (char c : sensor) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    // The third and fourth rows carry no mark, so only the position of the zero bytes gives the
    // encoding away. The little-endian UTF-32 mark begins with the same FF FE as the UTF-16 one,
    // so the longer mark has to be considered first. The explicit length 8 keeps the zero bytes in
    // the text.
    const Case cases[] = {
        {wide(false, "\xFF\xFE"), "UTF-16 (little-endian)"},
        {wide(true, "\xFE\xFF"), "UTF-16 (big-endian)"},
        {wide(false, ""), "UTF-16 (little-endian)"},
        {wide(true, ""), "UTF-16 (big-endian)"},
        {std::string("\xFF\xFE\0\0s\0\0\0", 8), "UTF-32 (little-endian)"},
        {std::string("\0\0\xFE\xFF\0\0\0s", 8), "UTF-32 (big-endian)"},
    };
    for (const Case& c : cases) {
        ParseResult parsed = ParseScenario(c.text, "room.txt");
        EXPECT_FALSE(parsed.ok) << c.encoding;
        EXPECT_EQ(parsed.error.rfind("room.txt:1: ", 0), 0u) << parsed.error;
        EXPECT_NE(parsed.error.find(c.encoding), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("UTF-8"), std::string::npos) << "says how to mend it: " << parsed.error;
        // Only readable text: no byte of the file is echoed.
        for (char ch : parsed.error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << parsed.error;
    }
}

TEST(ScenarioTest, MalformedScenarioOffersNoSensorAndSaysWhy)
{
    ::testing::internal::CaptureStderr();
    // The error is written while the runtime is being created, so stderr has to be captured before
    // this call. Sensor a is well formed, but the bad second line takes it away too.
    auto runtime = ManualRuntime("sensor a\nsensor b flavour=sweet\n");
    std::string written = ::testing::internal::GetCapturedStderr();
    // Starts at -1 so that a count of 0 shows the call really wrote it.
    std::int32_t count = -1;
    ASSERT_EQ(runtime->SensorCount(&count), kOk);
    EXPECT_EQ(count, 0);
    EXPECT_NE(written.find("test.scenario:2:"), std::string::npos) << written;
    Ref<Sensor> sensor;
    EXPECT_EQ(runtime->OpenSensorByIndex(0, sensor.Put()), kNoSuchSensor);
    EXPECT_EQ(runtime->OpenSensorById(u"a", sensor.Put()), kNoSuchSensor);
}

// The variable belongs to the whole process. Clearing it in TearDown, which runs even after a
// failed ASSERT, keeps one test's scenario from reaching the next.
class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kScenarioVariable); }
};

TEST_F(EnvironmentTest, WithoutScenarioOneReadySensor)
{
    // The variable may already be set in the environment the tests were started from.
    unsetenv(kScenarioVariable);
    auto runtime = CreateFromEnvironment();
    std::int32_t count = 0;
    ASSERT_EQ(runtime->SensorCount(&count), kOk);
    ASSERT_EQ(count, 1);
    Ref<Sensor> sensor;
    ASSERT_EQ(runtime->OpenSensorByIndex(0, sensor.Put()), kOk);
    EXPECT_EQ(sensor->Status(), kStatusReady);
}

TEST_F(EnvironmentTest, ScenarioFileIsRead)
{
    std::string path = ::testing::TempDir() + "simulated_scenario_test.txt";
    {
        // The inner block closes the file, and so flushes it, before the runtime reads it.
        std::ofstream file(path);
        file << "sensor first\nsensor second status=NotReady\n";
    }
    setenv(kScenarioVariable, path.c_str(), 1);
    auto runtime = CreateFromEnvironment();
    std::int32_t count = 0;
    ASSERT_EQ(runtime->SensorCount(&count), kOk);
    EXPECT_EQ(count, 2);
    Ref<Sensor> sensor;
    ASSERT_EQ(runtime->OpenSensorById(u"second", sensor.Put()), kOk);
    EXPECT_EQ(sensor->Status(), kStatusNotReady);
    std::remove(path.c_str());
}

TEST_F(EnvironmentTest, MissingFileOffersNoSensorAndNamesTheFile)
{
    std::string path = ::testing::TempDir() + "no_such_scenario_file.txt";
    // The variable must be set before the runtime is created, since the creation call takes no
    // path.
    setenv(kScenarioVariable, path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    auto runtime = CreateFromEnvironment();
    std::string written = ::testing::internal::GetCapturedStderr();
    std::int32_t count = -1;
    ASSERT_EQ(runtime->SensorCount(&count), kOk);
    EXPECT_EQ(count, 0);
    EXPECT_NE(written.find(path), std::string::npos) << written;
}

}  // namespace
}  // namespace simulated::testing
