// Data out of the real program under Wine. A run recorded through the "Recording" tab is exported by the Linux
// pavoret-export into C3D, TRC, BVH and a video, and tests/dataout_check.py reads them back with tools of their own
// (a C3D reader of its own, pandas, ffprobe and ffmpeg, Blender where installed) against the recorded files. And
// pavoret.exe --osc sends every tracked skeleton of two sensors to a receiver built on liblo (python3-liblo), at the
// sensors' rate and with the recorded positions, while a recording beside it misses no frame.
#include "formats/FileLayouts.h"
#include "formats/RunManifest.h"
#include "resources/Captions.h"
#include "resources/resource.h"
#include "tests/EndToEnd.h"
#include "tests/EndToEndFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::DeleteTree;
using e2e::Exists;
using e2e::ReadText;

const std::wstring kSensorWindow = kSensorWindowCaption;
constexpr int kRecordingTab = 3;
// Labels that StopRecording waits on, one for each kind of file a recording writes. The colour
// label is left out of the wait when no colour was recorded.
constexpr int kWriterLabels[] = {IDC_SKELETON_WRITER, IDC_COLOR_WRITER};
// Nothing here takes this long unless something hangs.
constexpr DWORD kDeadlineMs = 600000;

// Owns the running program and drives its window for both tests. A failed ASSERT inside a helper
// returns only from that helper, so the tests check HasFatalFailure() after StartRecording and
// StopRecording before going on.
class DataOutEndToEndTest : public testing::Test {
protected:
    void TearDown() override
    {
        // A test can fail before it has started the program, and then there is nothing to close.
        if (program) program->CloseAll();
    }

    std::wstring Text(HWND window, int id) { return driver::Text(driver::Control(window, id)); }
    // A failure here leaves only this method: StartRecording still carries on to its click, and
    // the failure shows in the caller's HasFatalFailure().
    void Check(HWND window, int id)
    {
        ASSERT_TRUE(e2e::SetChecked(driver::Control(window, id)));
    }

    // Starts recording skeleton data (and colour bitmaps) into C:\KinectData\<folder> from the window's tab.
    void StartRecording(HWND window, const std::wstring& folder, bool colour)
    {
        HWND tabs = driver::ChildOfClass(window, L"SysTabControl32");
        ASSERT_NE(nullptr, tabs);
        ASSERT_TRUE(driver::SelectTab(tabs, kRecordingTab));
        // The tab's controls have to be on show before they are filled in and clicked.
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(driver::Control(window, IDC_CAPTURE)); }, 5000));
        driver::SetText(driver::Control(window, IDC_DRIVE), L"C");
        driver::SetText(driver::Control(window, IDC_FOLDER), folder);
        // The subfolder is emptied so that the run lands directly in the folder, where the tests
        // look for Color, Skel and Run.json.
        driver::SetText(driver::Control(window, IDC_SUBFOLDER), L"");
        Check(window, IDC_RECORD_SKELETON);
        if (colour) Check(window, IDC_COLOR_IMAGE);
        driver::Click(driver::Control(window, IDC_CAPTURE));
        // The message has to begin with these words. Any other text, such as an error, lets the
        // wait run out and is printed with the failure.
        ASSERT_TRUE(driver::WaitFor([&] { return Text(window, IDC_RECORDING_MESSAGE).find(L"Recording into ") == 0; }, 10000))
            << driver::Narrow(Text(window, IDC_RECORDING_MESSAGE));
    }

    // Returns once the writers in use report that they are done. The tests read or export the
    // run's files only after that, so they don't meet a half-written file.
    void StopRecording(HWND window, bool colour)
    {
        driver::Click(driver::Control(window, IDC_STOP));
        for (int label : kWriterLabels) {
            if (label == IDC_COLOR_WRITER && !colour) continue;
            // The trailing space belongs to the label's text, and the comparison is exact.
            ASSERT_TRUE(driver::WaitFor([&] { return Text(window, label) == L"DONE! "; }, 120000))
                << label << " says " << driver::Narrow(Text(window, label));
        }
    }

    std::unique_ptr<e2e::Program> program;
};

// Records two simulated people with colour, stops, exports the run with the native tool and hands
// both folders to the Python checker. Each step reads what the one before it left on disk, so the
// order can't change.
TEST_F(DataOutEndToEndTest, ARecordedRunExportsToC3dTrcBvhAndAVideoThatOtherToolsReadAsRecorded)
{
    ASSERT_TRUE(Exists(e2e::WindowsPath(PAVORET_NATIVE_EXPORT)))
        << PAVORET_NATIVE_EXPORT << " is missing: build the native tree first (cmake --build --preset native)";
    const std::wstring folder = L"e2e-DataOutEndToEndTest";
    const std::wstring run = L"C:\\KinectData\\" + folder;
    // Bitmaps left by an earlier run would satisfy the wait for the sixtieth picture at once.
    DeleteTree(run);
    program = std::make_unique<e2e::Program>(e2e::WriteScenario("dataout.txt", "sensor dataout people=2 seed=5\n"));
    const std::vector<HWND> windows = program->WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 10000));
    StartRecording(windows[0], folder, true);
    if (HasFatalFailure()) return;
    // A couple of seconds of frames: colour bitmaps go to disk one by one, so their count shows how far it got.
    const std::wstring bitmap = run + L"\\Color\\60_Color.bmp";
    ASSERT_TRUE(driver::WaitFor([&] { return Exists(bitmap); }, 120000)) << "waited for " << driver::Narrow(bitmap);
    StopRecording(windows[0], true);
    if (HasFatalFailure()) return;

    const std::string runUnix = e2e::UnixPath(run);
    const std::string outputUnix = e2e::UnixPath(e2e::OutputFolder());
    // Both paths must be known: with an empty output path the export folder would become /dataout
    // at the root, and that is the tree deleted next.
    ASSERT_FALSE(runUnix.empty() || outputUnix.empty());
    const std::string exportUnix = outputUnix + "/dataout";
    // Without this the checker could read files from an earlier export.
    DeleteTree(e2e::WindowsPath(exportUnix));
    std::string log;
    ASSERT_EQ(0, e2e::RunUnixCommand("'" + std::string(PAVORET_NATIVE_EXPORT) + "' '" + runUnix + "' '" + exportUnix +
                                         "' --c3d --trc --bvh --video --quiet",
                                     outputUnix, "dataout-export", kDeadlineMs, &log))
        << log;
    const int checked = e2e::RunUnixCommand("/usr/bin/python3 '" + std::string(PAVORET_DATAOUT_CHECK) + "' '" + runUnix +
                                                "' '" + exportUnix + "'",
                                            outputUnix, "dataout-check", kDeadlineMs, &log);
    // Not fatal, so the checker's report is printed below whether it passed or not.
    EXPECT_EQ(0, checked) << log;
    std::printf("%s", log.c_str());
}

// liblo receives on a port of its own (written to PORT_FILE), keeps every message and, once each of `sensors`
// sensors has sent `frames` frames, writes them one a line to OUT_FILE as "sensor frame stamp slot x y z state ..."
// with the seconds it took, and ends.
constexpr char kReceiver[] = R"PY(
import liblo, sys, time
port_file, out_file, sensors, frames = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
server = liblo.Server(None, proto=liblo.UDP)
open(port_file + ".part", "w").write(str(server.port))
import os
os.rename(port_file + ".part", port_file)
got, seen, first = [], {}, {}
def take(path, args, types):
    if path != "/pavoret/skeleton" or types != "sidi" + "fffi" * 20:
        got.append(("bad", path, types))
        return
    seen.setdefault(args[0], set()).add(args[1])
    first.setdefault(args[0], time.monotonic())
    got.append(args)
server.add_method(None, None, take)
deadline = time.monotonic() + 400
while time.monotonic() < deadline:
    server.recv(100)
    if len(seen) >= sensors and all(len(v) >= frames for v in seen.values()):
        break
with open(out_file, "w") as out:
    for sensor, start in first.items():
        out.write("# %s %d frames in %.3f s\n" % (sensor, len(seen[sensor]), time.monotonic() - start))
    for args in got:
        out.write(" ".join(repr(a) if isinstance(a, str) else str(a) for a in args) + "\n")
)PY";

// The receiver starts first, because the program needs its port on the command line. The recording
// then runs until the receiver has its frames, and only afterwards are the messages compared with
// each other and with the recorded files.
TEST_F(DataOutEndToEndTest, OscCarriesEveryTrackedSkeletonOfTwoSensorsAtTheirRateWhileARecordingMissesNoFrame)
{
    const std::string outputUnix = e2e::UnixPath(e2e::OutputFolder());
    const std::string script = outputUnix + "/osc-receiver.py";
    const std::string portFile = outputUnix + "/osc-receiver.port";
    const std::string messages = outputUnix + "/osc-messages.txt";
    // An old port file would be taken for the new receiver's port, and an old message file would
    // end the wait for frames straight away.
    for (const std::string& file : {script, portFile, messages}) ::DeleteFileW(e2e::WindowsPath(file).c_str());
    {
        // The size passed to the write leaves out the literal's closing zero byte, which isn't
        // part of the script.
        HANDLE file = ::CreateFileW(e2e::WindowsPath(script).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        ::WriteFile(file, kReceiver, sizeof kReceiver - 1, &written, nullptr);
        ::CloseHandle(file);
    }
    // Five seconds of each sensor's frames.
    constexpr int kFrames = 150;
    int received = -1;
    std::string receiverLog;
    std::thread receiver([&] {
        received = e2e::RunUnixCommand("/usr/bin/python3 '" + script + "' '" + portFile + "' '" + messages + "' 2 " +
                                           std::to_string(kFrames),
                                       outputUnix, "osc-receiver", kDeadlineMs, &receiverLog);
    });
    // Joins on every way out of the test, since destroying a thread that is still joinable ends
    // the whole process. Being declared after the thread, it is destroyed before it. A failed
    // ASSERT may therefore pause here until the script finishes; the script stops receiving after
    // 400 s at the latest.
    struct Join {
        std::thread& thread;
        ~Join() { thread.join(); }
    } join{receiver};
    // The receiver writes the number to a .part file and renames it, so once this name exists it
    // holds the whole port.
    ASSERT_TRUE(driver::WaitFor([&] { return Exists(e2e::WindowsPath(portFile)); }, 60000)) << "the receiver never started";
    const std::string port = ReadText(e2e::WindowsPath(portFile));

    const std::wstring folder = L"e2e-DataOutOsc";
    const std::wstring run = L"C:\\KinectData\\" + folder;
    DeleteTree(run);
    program = std::make_unique<e2e::Program>(
        e2e::WriteScenario("osc.txt", "sensor first people=2 seed=3\nsensor second people=2 seed=4\n"), false,
        std::vector<std::wstring>{}, L"--osc 127.0.0.1:" + driver::Widen(port));
    const std::vector<HWND> windows = program->WaitForWindows(kSensorWindow, 2);
    ASSERT_EQ(2u, windows.size());
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 10000));
    StartRecording(windows[0], folder, false);
    if (HasFatalFailure()) return;
    // The script opens this file only when it has stopped receiving, so the recording goes on
    // through all the frames it waits for.
    ASSERT_TRUE(driver::WaitFor([&] { return Exists(e2e::WindowsPath(messages)); }, kDeadlineMs)) << receiverLog;
    StopRecording(windows[0], false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::WaitFor([&] { return received >= 0; }, kDeadlineMs));
    ASSERT_EQ(0, received) << receiverLog;

    // What came, by sensor: frame number -> time stamp, and (frame, slot) -> the joints' values.
    std::map<std::string, std::map<std::uint32_t, double>> stamps;
    std::map<std::pair<std::uint32_t, int>, std::vector<double>> firstSensorJoints;
    std::istringstream lines(ReadText(e2e::WindowsPath(messages)));
    std::string line, firstSensor;
    std::vector<std::string> notes;
    double nearest = 1e9, farthest = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            notes.push_back(line);
            continue;
        }
        ASSERT_NE(0u, line.find("('bad'")) << line;
        std::istringstream fields(line);
        std::string sensor;
        long long frame = 0;
        double stamp = 0;
        int slot = 0;
        // The script writes strings with repr(), so the sensor's name keeps its single quotes here
        // and as a map key.
        fields >> sensor >> frame >> stamp >> slot;
        // Twenty joints of x, y, z and state. Joint 5, for example, has x at 20, z at 22 and state
        // at 23.
        std::vector<double> joints(80);
        for (double& v : joints) fields >> v;
        // A stream that has failed once stays failed, so this one check covers every field read
        // above, including a line that is too short.
        ASSERT_TRUE(fields) << line;
        // Two people in one frame send two messages with the same frame number. They share one
        // entry, so the map's size counts frames and not messages.
        stamps[sensor][static_cast<std::uint32_t>(frame)] = stamp;
        for (int j = 0; j < 20; ++j) {
            if (joints[4 * j + 3] != 2) continue;
            nearest = std::min(nearest, joints[4 * j + 2]);
            farthest = std::max(farthest, joints[4 * j + 2]);
        }
        // The sensor on the first message line becomes the first sensor, and only its joints are
        // kept for the comparison with the recording.
        if (firstSensor.empty() || sensor == firstSensor) {
            firstSensor = sensor;
            firstSensorJoints[{static_cast<std::uint32_t>(frame), slot}] = joints;
        }
    }
    ASSERT_EQ(2u, stamps.size()) << "messages from both sensors";
    for (const auto& [sensor, frames] : stamps) {
        // First to last frame by the sensor's own stamps, in milliseconds, so delays on the way
        // don't count. 150 frames have 149 gaps between them: over 4.967 s that gives 30.0 a
        // second. Lost frames lower the rate, as 100 frames over the same time give only 19.9.
        const double seconds = (frames.rbegin()->second - frames.begin()->second) / 1000.0;
        const double rate = static_cast<double>(frames.size() - 1) / seconds;
        EXPECT_GE(rate, 25.0) << sensor << ": " << frames.size() << " frames in " << seconds << " s of the sensor's time";
        EXPECT_LE(rate, 32.0) << sensor;
        std::printf("%s: %zu frames, %.2f a second of the sensor's time\n", sensor.c_str(), frames.size(), rate);
    }
    for (const std::string& note : notes) std::printf("%s\n", note.c_str());
    EXPECT_GE(nearest, 0.3) << "tracked z";
    EXPECT_LE(farthest, 6.0) << "tracked z";

    // The recording beside it missed no frame, and every frame it holds that also went out went out as recorded.
    const std::string manifestText = ReadText(run + L"\\Run.json");
    std::string error;
    const std::optional<RunManifest> manifest = ParseRunManifest(manifestText, &error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(0u, manifest->skeleton.framesMissed);
    EXPECT_EQ(0u, manifest->skeleton.framesDropped);
    const std::vector<std::uint8_t> positions = e2e::ReadAll(run + L"\\Skel\\Joint_Position.binary");
    const std::vector<std::uint8_t> times = e2e::ReadAll(run + L"\\Skel\\liTimeStamp.binary");
    // Whole records present in both files. Record k of one belongs with record k of the other, and
    // a partial record at the end is ignored.
    const std::size_t records = std::min(positions.size() / kSkeletonRecordSize, times.size() / kTimeStampRecordSize);
    ASSERT_GT(records, 0u);
    // Quoted to match the names as the receiver wrote them.
    std::string recordedSensor = "'" + manifest->sensorId + "'";
    ASSERT_TRUE(stamps.count(recordedSensor)) << recordedSensor;
    std::optional<std::uint32_t> previous;
    int compared = 0;
    for (std::size_t k = 0; k < records; ++k) {
        const std::optional<TimeStampRecord> stamp = ReadTimeStampRecord(&times[k * kTimeStampRecordSize]);
        ASSERT_TRUE(stamp);
        // Frame numbers must follow one another: 41 and then 43 is reported. The number is taken
        // over even after a mismatch, so one gap gives one failure.
        if (previous) {
            EXPECT_EQ(*previous + 1, stamp->frameNumber) << "record " << k;
        }
        previous = stamp->frameNumber;
        // Joints were kept for one sensor only. The check for gaps above still covers every
        // record, whichever sensor was recorded.
        if (recordedSensor != firstSensor) continue;
        for (int slot = 0; slot < kRecordedSkeletonCount; ++slot) {
            const auto sent = firstSensorJoints.find({stamp->frameNumber, slot});
            // Passes over slots for which no message came, and frames recorded outside the time
            // the receiver was listening.
            if (sent == firstSensorJoints.end()) continue;
            for (int j = 0; j < kRecordedJointCount; ++j) {
                const JointEntry entry = ReadJointEntry(&positions[k * kSkeletonRecordSize], slot, j);
                EXPECT_FLOAT_EQ(entry.x, static_cast<float>(sent->second[4 * j]));
                EXPECT_FLOAT_EQ(entry.z, static_cast<float>(sent->second[4 * j + 2]));
                EXPECT_EQ(entry.state, static_cast<int>(sent->second[4 * j + 3]));
            }
            // Counts skeletons, so a frame with two people adds two.
            ++compared;
        }
    }
    // When the other sensor's message came first, nothing was compared and a count of zero is
    // expected.
    if (recordedSensor == firstSensor) {
        EXPECT_GT(compared, 0) << "recorded frames that also went out";
    }
}

}  // namespace
