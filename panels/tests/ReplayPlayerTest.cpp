// The "Replay" tab's logic on a real replaying sensor (the simulated runtime with its clock moved by hand): its
// texts, its buttons and keys, a mistyped frame number, and the markers of the run's session found in the session's
// Markers.csv for the run's sensor, whatever the run's folder is called.
#include "panels/ReplayPlayer.h"

#include "formats/FileLayouts.h"
#include "formats/Markers.h"
#include "formats/RunManifest.h"
#include "platform/Event.h"
#include "runtime/Reference.h"
#include "runtime/simulated/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace runtime;
namespace fs = std::filesystem;

// Thirty frames a second, about 33.3 ms each. Not a whole number, so times in the tests are given
// in multiples of it, and a half interval (9.5, 4.5) ends a run of the clock between two due times
// instead of on one.
constexpr double kPeriod = 1000.0 / 30.0;

// Skeleton frames only, numbered 100 to 159, one frame interval apart.
void WriteRun(const fs::path& folder)
{
    // Makes the run folder and its parents as well, so nested names such as session/take-1 need no
    // preparation.
    fs::create_directories(folder / "Skel");
    std::ofstream stamps(folder / "Skel" / "liTimeStamp.binary", std::ios::binary);
    for (int k = 0; k < 60; ++k) {
        std::uint8_t record[kTimeStampRecordSize];
        // The stamps are whole milliseconds, each rounded from its own multiple so that the error
        // does not add up: 0, 33, 67, 100. The frame number starts at 100 to keep it apart from
        // the position in the run: k = 9 is number 109 but "Frame 10 of 60".
        FillTimeStampRecord(k + 1, 100 + static_cast<std::uint32_t>(k), std::llround(k * kPeriod), record);
        stamps.write(reinterpret_cast<const char*>(record), sizeof record);
    }
    // Sixty zero-filled records, one for each time stamp; both joint files get the same bytes.
    const std::vector<char> nobody(kSkeletonRecordSize * 60, 0);
    for (const char* name : {"Joint_Position.binary", "Joint_Orientation.binary"}) {
        std::ofstream(folder / "Skel" / name, std::ios::binary).write(nobody.data(), static_cast<std::streamsize>(nobody.size()));
    }
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // Binary, so that the line ends in the text reach the file unchanged on every platform.
    std::ofstream(path, std::ios::binary) << text;
}

class ReplayPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { Start("session/take-1"); }
    void TearDown() override
    {
        Stop();
        std::error_code ignored;
        fs::remove_all(Base(), ignored);
    }
    // One fixed folder for all the tests of this fixture: Start empties it before use and TearDown
    // removes it.
    static fs::path Base() { return fs::temp_directory_path() / "pavoret-replay-player-test"; }

    // Builds everything from the run on disk up to the player. A test may call it again for
    // another run folder; that deletes all files written before, so markers and Run.json have to
    // be written after it.
    void Start(const std::string& runFolder)
    {
        // The old player, sensor and simulation go first, so that none of them is still using the
        // folder deleted next.
        Stop();
        fs::remove_all(Base());
        folder = Base() / runFolder;
        WriteRun(folder);
        simulated::RuntimeOptions options;
        // Simulated time then moves only through AdvanceTo, which makes the frame counts below
        // exact however slow the machine is.
        options.manualClock = true;
        simulation = simulated::CreateFromScenarioText("sensor r replay=\"" + folder.string() + "\"\n", "test", options);
        ASSERT_EQ(kOk, simulation->OpenSensorByIndex(0, sensor.Put()));
        ASSERT_EQ(kOk, sensor->Initialize(kInitUseAll));
        ASSERT_EQ(kOk, sensor->EnableSkeletonTracking(event.Get(), 0));
        Reference<Playback> transport;
        ASSERT_EQ(kOk, sensor->QueryInterface(kPlaybackInterface, reinterpret_cast<void**>(transport.Put())));
        player = std::make_unique<panels::ReplayPlayer>(transport.Get());
        // A new simulation starts its clock again, and Advance has to count from the same zero.
        now = 0;
    }
    // Takes things down in the reverse order of Start: the player before the sensor whose playback
    // it drives, the sensor before the simulation that made it. Also runs before anything was
    // started, when sensor is still empty.
    void Stop()
    {
        player.reset();
        if (sensor) sensor->Shutdown();
        sensor.Reset();
        simulation.reset();
    }
    void Advance(double milliseconds)
    {
        // Steps of 5 ms, well below a frame interval. The last time handed on lies below the
        // target while now ends at or just past it: Advance(100 + 9.5 * kPeriod) aims at 416.7,
        // advances to 415 and leaves now at 420, where the next call goes on.
        for (const double until = now + milliseconds; now < until; now += 5) {
            simulation->AdvanceTo(now);
            SkeletonFrame frame;
            // Takes every frame that is ready, so none is left waiting for the next step.
            while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) {
            }
        }
        player->Refresh();
    }
    const panels::ReplayDisplay& Display() const { return player->Display(); }

    fs::path folder;
    std::unique_ptr<simulated::SimulatedRuntime> simulation;
    SensorReference sensor;
    platform::Event event{true, false};
    std::unique_ptr<panels::ReplayPlayer> player;
    double now = 0;
};

TEST_F(ReplayPlayerTest, TheTabShowsTheFrameItsNumberAndMomentAndWhetherItPlays)
{
    EXPECT_EQ(u"take-1", player->RunName());
    EXPECT_EQ(u"Frame 0 of 60", Display().frame);
    // Nothing has advanced the clock yet, so this is the display as the player's constructor
    // leaves it.
    EXPECT_EQ(u"Before the run's first frame", Display().time);
    // The first frame falls due 100 ms after the start, one a frame interval after it.
    Advance(100 + 9.5 * kPeriod);
    EXPECT_EQ(u"Frame 10 of 60", Display().frame);
    // Place 9 lies 9 * 33.3 = 300 ms into the run, and 60 intervals make the 2 seconds.
    EXPECT_EQ(u"Frame number 109, 0:00.300 of 0:02.000", Display().time);
    EXPECT_EQ(u"Playing", Display().state);
    EXPECT_EQ(u"Pause", Display().playButton);
    // Places on the timeline count from 0, so 60 frames end at 59 and the tenth frame is at 9.
    EXPECT_EQ(59, Display().timelineLast);
    EXPECT_EQ(9, Display().timelinePlace);
    EXPECT_EQ(2, Display().speedChoice);
    EXPECT_FALSE(Display().paused);

    player->PlayOrPause();
    EXPECT_EQ(u"Paused", Display().state);
    EXPECT_EQ(u"Play", Display().playButton);
    EXPECT_TRUE(Display().paused);
    EXPECT_FALSE(player->Refresh()) << "nothing changed, so nothing is to be redrawn";
    // Long enough for 30 more frames if the run were still playing.
    Advance(1000);
    EXPECT_EQ(u"Frame 10 of 60", Display().frame);

    player->ChooseSpeed(4);
    EXPECT_EQ(4, Display().speedChoice);
    // Place 29 is the thirtieth frame. The seek shows once the clock has moved, and neither it nor
    // the new speed ends the pause.
    player->SeekToPlace(29);
    Advance(10);
    EXPECT_EQ(u"Frame 30 of 60", Display().frame);
    EXPECT_TRUE(Display().paused);
}

TEST_F(ReplayPlayerTest, KeysStepGoToTheEndsAndPlayOrPause)
{
    Advance(100 + 4.5 * kPeriod);
    struct Case {
        unsigned key;
        const char16_t* frame;
        bool paused;
    };
    // Space, Right, Right, Left, End, Home, Space.
    const Case cases[] = {{0x20, u"Frame 5 of 60", true},  {0x27, u"Frame 6 of 60", true},
                          {0x27, u"Frame 7 of 60", true},  {0x25, u"Frame 6 of 60", true},
                          {0x23, u"Frame 60 of 60", true}, {0x24, u"Frame 1 of 60", true}};
    // The cases build on one another: each key acts on the frame the key before it left. The 200
    // ms after each are six frame intervals, so a key that set the run playing would show as a
    // wrong frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(player->Key(panels::TransportKeyOf(c.key)));
        Advance(200);
        EXPECT_EQ(c.frame, Display().frame);
        EXPECT_EQ(c.paused, Display().paused);
    }
    // The second Space undoes the pause that the first case made.
    EXPECT_TRUE(player->Key(panels::TransportKeyOf(0x20)));
    Advance(3 * kPeriod);
    EXPECT_FALSE(Display().paused);
    EXPECT_EQ(panels::TransportKey::None, panels::TransportKeyOf('A'));
    // A key with no meaning here is answered with false, unlike the handled ones above.
    EXPECT_FALSE(player->Key(panels::TransportKey::None));
}

TEST_F(ReplayPlayerTest, AMistypedFrameNumberIsSaidAndChangesNothing)
{
    Advance(100 + 4.5 * kPeriod);
    // Paused at frame 5, so a change of frame could come only from the typed text.
    player->PlayOrPause();
    const struct {
        const char16_t* typed;
        const char16_t* message;
    } cases[] = {
        {u"abc", u"Type a frame number (digits only): its frame numbers run from 100 to 159."},
        {u"", u"Type a frame number (digits only): its frame numbers run from 100 to 159."},
        {u"99999999999", u"Type a frame number (digits only): its frame numbers run from 100 to 159."},
        {u"99", u"This run has no frame number 99: its frame numbers run from 100 to 159."},
        {u"160", u"This run has no frame number 160: its frame numbers run from 100 to 159."},
    };
    // The long number consists of digits but exceeds 32 bits, and is answered like text that is no
    // number. 99 and 160 lie just outside the run on either side.
    for (const auto& c : cases) {
        player->SeekToTypedFrameNumber(c.typed);
        EXPECT_EQ(c.message, player->Message());
        Advance(100);
        EXPECT_EQ(u"Frame 5 of 60", Display().frame);
    }
    // A good number clears the message of the last bad one. 120 is 20 after the first number, 100,
    // hence the twenty-first frame.
    player->SeekToTypedFrameNumber(u"120");
    EXPECT_EQ(u"", player->Message());
    Advance(100);
    EXPECT_EQ(u"Frame 21 of 60", Display().frame);
}

// Markers.csv with columns of two sensors; which of them is the run's, and what is left out and why.
TEST_F(ReplayPlayerTest, TheSessionsMarkersOfTheRunsSensorLieOnItsTimeline)
{
    // The depth column is there to be ignored: taking it for the skeleton column would put the
    // first marker on frame 12 (111) instead of 11 (110).
    const std::vector<std::string> columns = {MarkerFrameColumn("front", "skeleton"), MarkerFrameColumn("front", "depth"),
                                              MarkerFrameColumn("side", "skeleton")};
    std::string markers = MarkersHeader(columns);
    markers += FormatMarkerLine({1000, "trial 1", {110, 111, 150}});
    markers += FormatMarkerLine({2000, "said \"stop\", then sat down", {125, 126, 151}});
    markers += FormatMarkerLine({3000, "after the run", {170, 171, 152}});
    // Has a depth number inside the run but no front skeleton number, so it counts as not shown,
    // together with 170 in the line before: the two in fromFront.
    markers += FormatMarkerLine({4000, "no skeleton frame", {std::nullopt, 130, 153}});
    struct Case {
        const char* what;
        std::string runFolder;
        std::string markersAt;  // relative to the test's folder
        std::string text;
        bool manifest;  // Run.json names "front"
        std::vector<std::uint32_t> frames;
        std::string problem;
    };
    const std::string fromFront = "2 markers are not shown: their frames are not in this run";
    // Frames are expected as positions from 1, so number 110 becomes 11. The sensor comes from
    // Run.json, from the folder's name or from being the only one in the file; the markers file
    // lies beside the run folder or in it. A file elsewhere is not found, which is no problem to
    // report.
    const Case cases[] = {
        {"Run.json names the sensor", "session/take-1", "session/Markers.csv", markers, true, {11, 26}, fromFront},
        {"the folder is named after it", "session/side", "session/Markers.csv", markers, false, {51, 52, 53, 54}, ""},
        {"a run folder copied alone", "front", "front/Markers.csv", markers, false, {11, 26}, fromFront},
        {"the only sensor of the file", "session/take-1", "session/Markers.csv",
         MarkersHeader({"x:skeleton"}) + FormatMarkerLine({1, "a", {101}}), false, {2}, ""},
        {"no column of the run's sensor", "session/take-1", "session/Markers.csv", markers, false, {},
         "Markers.csv has no skeleton column for this run's sensor"},
        {"a damaged line", "session/take-1", "session/Markers.csv",
         MarkersHeader({"x:skeleton"}) + FormatMarkerLine({1, "a", {101}}) + "2.000,b,abc\r\n", false, {2},
         "Markers.csv line 3 cannot be read (column 3 is not a frame number); the markers after it are not shown"},
        {"a file that is no markers file", "session/take-1", "session/Markers.csv", "x,y\r\n", true, {},
         "Markers.csv cannot be read: the header does not start with host_time_ms,text"},
        {"no markers file", "session/take-1", "elsewhere/Markers.csv", markers, true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.runFolder);
        WriteText(Base() / c.markersAt, c.text);
        if (c.manifest) {
            RunManifest manifest;
            manifest.sensorId = "front";
            WriteText(folder / "Run.json", FormatRunManifest(manifest));
        }
        // The player was made before these files existed; they are read here.
        player->LoadMarkers();
        const panels::RunMarkers& found = player->Markers();
        std::vector<std::uint32_t> frames;
        for (const panels::ReplayMarker& marker : found.markers) frames.push_back(marker.frame.frame);
        EXPECT_EQ(c.frames, frames);
        EXPECT_EQ(c.problem, found.problem);
        // Two frames in both lists means the front sensor's markers, whose second text has quotes
        // and a comma that must survive the CSV. Checking both sizes also keeps the index in
        // range.
        if (c.frames.size() == 2 && found.markers.size() == 2) {
            EXPECT_EQ("said \"stop\", then sat down", found.markers[1].text);
        }
        if (!c.frames.empty()) {
            EXPECT_EQ(fs::path(Base() / c.markersAt), fs::path(found.file));
        }
    }
    // A marker seeks to its frame.
    Start("session/take-1");
    WriteText(Base() / "session/Markers.csv", markers);
    WriteText(folder / "Run.json", [] {
        RunManifest manifest;
        manifest.sensorId = "front";
        return FormatRunManifest(manifest);
    }());
    player->LoadMarkers();
    Advance(200);
    // Counts from 0 among the markers shown: 1 is the one on number 125, frame 26. The run is
    // playing, so the clock then moves by less than a frame interval to stay on that frame.
    player->SeekToMarker(1);
    Advance(10);
    EXPECT_EQ(u"Frame 26 of 60", Display().frame);
}

}  // namespace
