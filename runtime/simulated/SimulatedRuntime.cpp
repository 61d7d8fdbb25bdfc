/*
 * Plays a scenario: sensors present at the start and timed events that attach, change or detach
 * them. With a real clock a thread sleeps until the next event or a sensor's report and then
 * delivers; with a manual clock the same delivery runs inside AdvanceTo. A delivery changes the
 * sensor list under a lock, calls the program's callbacks outside it, and ends with the sensors'
 * own reports. The functions at the end read the scenario and load its replays before building a
 * runtime, and fall back to one without sensors on failure.
 */
#include "runtime/simulated/SimulatedRuntime.h"

#include "formats/Text.h"
#include "runtime/Reference.h"
#include "runtime/simulated/Clock.h"
#include "runtime/simulated/Replay.h"
#include "runtime/simulated/ReplaySource.h"
#include "runtime/simulated/Reports.h"
#include "runtime/simulated/SceneSource.h"
#include "runtime/simulated/SimulatedSensor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace simulated {

using namespace runtime;

namespace {

// Two locks guard the state: deliverMutex is held for a whole delivery, mutex just while the
// sensor list or the callbacks are read or changed. Where both are needed, deliverMutex comes
// first; the opposite order could deadlock.
class Runtime final : public SimulatedRuntime {
public:
    // The clock must exist before the sensors, which receive it, and the thread starts last,
    // because the sensors are made here without the lock.
    Runtime(const Scenario& scenario, const RuntimeOptions& options)
        : reports(std::make_shared<SensorReports>()), events(scenario.events)
    {
        if (options.manualClock) {
            manual = std::make_shared<ManualClock>();
            clock = manual;
        } else {
            clock = std::make_shared<RealClock>();
        }
        for (const SensorOptions& sensor : scenario.sensors) attached.push_back(MakeSensor(sensor, 0.0));
        // Also for what sensors report of their own accord (a replay that ends), so there is one even without events.
        if (!manual) eventThread = std::thread([this] { EventLoop(); });
    }

    // Sensors the program still holds live on with their own references.
    ~Runtime() override
    {
        // Closing the reports makes the waiting thread leave its loop. It must be joined before
        // the members go, since it uses them. A callback must therefore not destroy the runtime:
        // the event thread would join itself.
        reports->Close();
        if (eventThread.joinable()) eventThread.join();
    }

    double NowMs() const override { return clock->NowMs(); }

    void AdvanceTo(double milliseconds) override
    {
        // Real time cannot be moved, so the call does nothing then.
        if (!manual) return;
        // Time never runs backwards: with the clock at 500, a call with 300 leaves it at 500 and
        // still delivers what is due.
        if (milliseconds > manual->NowMs()) manual->Set(milliseconds);
        // Events go before frames, so a sensor attached within this step already produces in it.
        // The second delivery below hands on what the sensors reported while producing.
        DeliverDueEvents();
        std::vector<Reference<SimSensor>> sensors;
        {
            // Taking references under the lock and producing outside it keeps the sensors alive
            // without blocking other calls during the rendering.
            std::lock_guard<std::mutex> lock(mutex);
            for (const Reference<SimSensor>& sensor : attached) sensors.push_back(sensor.Share());
        }
        for (const Reference<SimSensor>& sensor : sensors) sensor->Produce();
        DeliverDueEvents();
    }

    ResultCode SensorCount(std::int32_t* count) override
    {
        if (!count) return kPointer;
        std::lock_guard<std::mutex> lock(mutex);
        *count = static_cast<std::int32_t>(attached.size());
        return kOk;
    }

    // On success the caller gets a reference of its own, independent of the runtime's list.
    // Indexes are positions in that list, so they shift when an earlier sensor is detached.
    ResultCode OpenSensorByIndex(std::int32_t index, Sensor** sensor) override
    {
        if (!sensor) return kPointer;
        *sensor = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= attached.size()) return kNoSuchSensor;
        *sensor = attached[static_cast<std::size_t>(index)].Share().Detach();
        return kOk;
    }

    // An unknown ID leaves the caller's pointer null, as a bad index does above.
    ResultCode OpenSensorById(const char16_t* connectionId, Sensor** sensor) override
    {
        if (!connectionId || !sensor) return kPointer;
        *sensor = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        for (const Reference<SimSensor>& candidate : attached) {
            if (candidate->Id() == connectionId) {
                *sensor = candidate.Share().Detach();
                return kOk;
            }
        }
        return kNoSuchSensor;
    }

    // The function and its data change together under the lock, so a delivery never pairs one with
    // the other's predecessor. A delivery already under way may still call the old function once.
    void SetStatusCallback(StatusCallback newCallback, void* newUserData) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = newCallback;
        userData = newUserData;
    }

    // The lock is released before the wake-up, so the woken thread need not wait for it. With a
    // manual clock no thread is waiting, and the held notes go out in the next AdvanceTo.
    void SetNoticeCallback(NoticeCallback newCallback, void* newUserData) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            noticeCallback = newCallback;
            noticeUserData = newUserData;
        }
        // Notes that waited for a callback go out now.
        reports->Wake();
    }

    ResultCode MapDepthPixelToColorPixel(std::int32_t colorResolution, std::int32_t depthResolution, const ViewArea*,
                                         std::int32_t depthX, std::int32_t depthY, std::uint16_t packedDepth,
                                         std::int32_t* colorX, std::int32_t* colorY) override
    {
        if (!colorX || !colorY) return kPointer;
        Size colorSize = ResolutionSize(colorResolution);
        Size depthSize = ResolutionSize(depthResolution);
        // A width of zero marks a resolution number that has no size. The largest resolution is
        // refused for depth, though it may be given for colour.
        if (colorSize.width == 0 || depthSize.width == 0 || depthResolution == kResolution1280x960) return kInvalidArgument;
        // Without a depth there is no place in the colour picture.
        if (!MapDepthToColor(static_cast<int>(colorSize.width), static_cast<int>(colorSize.height),
                             static_cast<int>(depthSize.width), static_cast<int>(depthSize.height), depthX, depthY,
                             packedDepth, colorX, colorY)) {
            return kInvalidArgument;
        }
        return kOk;
    }

    ResultCode GetBoneOrientations(const SkeletonData* skeleton, BoneOrientation* orientations) override
    {
        if (!skeleton || !orientations) return kPointer;
        // Works on the caller's skeleton alone, so no lock is needed and no sensor has to be
        // attached.
        ComputeBoneOrientations(*skeleton, orientations);
        return kOk;
    }

private:
    // With `mutex` held, or before the event thread starts. A sensor shows the scene or replays its run; the notes
    // of a replayed run are given once per sensor ID, not again when the sensor is plugged in again.
    Reference<SimSensor> MakeSensor(const SensorOptions& options, double atMs)
    {
        std::unique_ptr<FrameSource> source;
        if (options.replay) {
            // The insertion succeeds just the first time an ID is seen, which makes it both the
            // test and the record.
            if (noted.insert(options.id).second) {
                for (const std::string& note : options.replay->Notes()) reports->PostNotice(options.id, note);
            }
            source = std::make_unique<ReplaySource>(options.replay, options.replaySpeed, options.replayLoop,
                                                    std::make_unique<SensorNotes>(options.id, reports));
        } else {
            source = std::make_unique<SceneSource>(options.seed, options.people);
        }
        return Reference<SimSensor>::Adopt(new SimSensor(options, std::move(source), clock, atMs, reports));
    }

    // Each round sleeps until the next event is due or something is reported, then delivers.
    // Waking early does no harm, because the delivery compares the times itself.
    void EventLoop()
    {
        for (;;) {
            const std::size_t upcoming = nextEvent.load();
            std::chrono::duration<double, std::milli> wait(0);
            const bool timed = upcoming < events.size();
            // An event at 2.5 s with the clock at 1800 ms gives a wait of 700 ms; an overdue one
            // gives zero instead of a negative time.
            if (timed) wait = std::chrono::duration<double, std::milli>(std::max(0.0, events[upcoming].seconds * 1000.0 - clock->NowMs()));
            // A null wait sets no time limit: once the events are used up, just reports or closing
            // wake the thread. False means closed.
            if (!reports->Wait(timed ? &wait : nullptr)) return;
            DeliverDueEvents();
        }
    }

    // Applies every event due by now, in order, each followed by its status callback (outside the lock, so the
    // callback may call back into the runtime); then hands on what the sensors reported meanwhile.
    void DeliverDueEvents()
    {
        // Held while the callbacks run. They may open sensors or set callbacks, but must not call
        // AdvanceTo, which would lock this mutex again on the same thread.
        std::lock_guard<std::mutex> delivering(deliverMutex);
        for (;;) {
            Reference<SimSensor> subject;
            SensorStatus reported = kStatusReady;
            StatusCallback call = nullptr;
            void* data = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex);
                const std::size_t index = nextEvent.load();
                // Leaves the loop, not the function, so the reports are still delivered below.
                if (index >= events.size() || events[index].seconds * 1000.0 > clock->NowMs()) break;
                // Moved on before the event is applied: the cases below that skip an event with
                // "continue" then drop it for good instead of meeting it again forever.
                nextEvent.store(index + 1);
                const TimedEvent& event = events[index];
                double atMs = event.seconds * 1000.0;
                auto found = attached.begin();
                while (found != attached.end() && (*found)->Id() != event.sensor.id) ++found;
                switch (event.kind) {
                case EventKind::Attach:
                    // An ID that is already attached is not attached twice, and no callback tells
                    // of the attempt.
                    if (found != attached.end()) continue;
                    attached.push_back(MakeSensor(event.sensor, atMs));
                    subject = attached.back().Share();  // held for the callback
                    reported = event.sensor.status;
                    break;
                case EventKind::Status:
                    if (found == attached.end()) continue;
                    reported = event.sensor.status;
                    // Three outcomes: an unplugged sensor given a live status is replaced, a
                    // connected one changes its status, and a disconnected status alters nothing
                    // yet. In the last case the sensor is unplugged after the lock is released and
                    // stays in the list, where a later status event can find it and plug it in
                    // again.
                    if (!(*found)->Connected() && reported != kStatusDisconnected) {
                        // Plugged in again: a new sensor takes the unplugged one's place, with a clock of its own;
                        // whoever still holds the old one keeps it unplugged.
                        SensorOptions replugged = (*found)->Options();
                        replugged.status = reported;
                        *found = MakeSensor(replugged, atMs);
                    } else if (reported != kStatusDisconnected) {
                        (*found)->ChangeStatus(reported);
                    }
                    subject = found->Share();
                    break;
                case EventKind::Detach:
                    if (found == attached.end()) continue;
                    subject = std::move(*found);  // the runtime's own reference now belongs to this delivery
                    // Unlike a sensor with a disconnected status, a detached one leaves the list,
                    // so it is no longer counted and another attach event may use its ID.
                    attached.erase(found);
                    reported = kStatusDisconnected;
                    break;
                }
                // Copied under the lock so that the call below can be made without it.
                call = callback;
                data = userData;
            }
            // A sensor whose status says it is disconnected is one: it takes no frames and no calls.
            if (reported == kStatusDisconnected) subject->Detach();
            // The name is a temporary string that lives until the call returns; a callback that
            // wants to keep it must copy it.
            if (call) call(reported, subject->ConnectionId(), DeviceName(subject->Id()).c_str(), data);
        }
        DeliverReports();
    }

    // With deliverMutex held.
    void DeliverReports()
    {
        std::vector<SensorReport> taken = reports->Take();
        // New reports go behind the notes still waiting, which keeps the order in which they were
        // taken.
        waitingNotices.insert(waitingNotices.end(), std::make_move_iterator(taken.begin()),
                              std::make_move_iterator(taken.end()));
        StatusCallback call;
        void* data;
        NoticeCallback notice;
        void* noticeData;
        {
            std::lock_guard<std::mutex> lock(mutex);
            call = callback;
            data = userData;
            notice = noticeCallback;
            noticeData = noticeUserData;
        }
        std::vector<SensorReport> kept;
        for (const SensorReport& report : waitingNotices) {
            // A status report without a callback is dropped, since it would be stale later; a note
            // is kept until somebody can receive it.
            if (!report.notice) {
                if (call) call(report.status, report.id.c_str(), DeviceName(report.id).c_str(), data);
            } else if (notice) {
                notice(report.id.c_str(), Utf16FromUtf8(report.text).c_str(), noticeData);
            } else {
                kept.push_back(report);
            }
        }
        // The list now holds just the undelivered notes, so nothing is given out twice.
        waitingNotices.swap(kept);
    }

    static std::u16string DeviceName(const std::u16string& id) { return u"SimulatedRuntime\\" + id; }

    // Shared with the sensors, which may outlive the runtime and still hold it.
    const std::shared_ptr<SensorReports> reports;
    std::shared_ptr<Clock> clock;
    // The same object as the clock above, or null with a real clock; the code tests it to tell the
    // two modes apart.
    std::shared_ptr<ManualClock> manual;
    std::mutex deliverMutex;  // one delivery at a time, so callbacks keep the scenario's order
    std::mutex mutex;
    std::vector<Reference<SimSensor>> attached;
    // Must be in order of time: a delivery stops at the first event not yet due, so an earlier one
    // placed behind it would be late.
    const std::vector<TimedEvent> events;
    std::atomic<std::size_t> nextEvent{0};  // changed under both mutexes; read by the event thread to wait
    StatusCallback callback = nullptr;
    void* userData = nullptr;
    NoticeCallback noticeCallback = nullptr;
    void* noticeUserData = nullptr;
    std::set<std::u16string> noted;
    std::vector<SensorReport> waitingNotices;  // reports in order; notes stay until a notice callback is set
    // Not started with a manual clock, hence the joinable test in the destructor.
    std::thread eventThread;
};

// Loads the run of every replayed sensor; a folder given relative is taken from the scenario file's own folder.
bool LoadReplays(Scenario& scenario, std::string_view fileName, std::string* error)
{
    const std::filesystem::path scenarioFolder = std::filesystem::u8path(std::string(fileName)).parent_path();
    auto load = [&](SensorOptions& sensor) {
        if (sensor.replayFolder.empty()) return true;
        std::filesystem::path folder(sensor.replayFolder);
        // For a scenario file "runs/day.txt", the folder "a" becomes "runs/a". A file name without
        // a folder leaves the path relative to the working directory.
        if (folder.is_relative() && !scenarioFolder.empty()) folder = scenarioFolder / folder;
        std::string problem;
        sensor.replay = ReplayRun::Load(folder.u16string(), &problem);
        if (sensor.replay) return true;
        *error = std::string(fileName) + ":" + std::to_string(sensor.line) + ": replay: " + problem;
        return false;
    };
    for (SensorOptions& sensor : scenario.sensors)
        if (!load(sensor)) return false;
    // Runs of sensors attached later are loaded now too, so a bad folder shows at the start and
    // not in the middle of the scenario. Other events need no run: plugging in again reuses the
    // options of the sensor it replaces.
    for (TimedEvent& event : scenario.events)
        if (event.kind == EventKind::Attach && !load(event.sensor)) return false;
    return true;
}

}  // namespace

std::unique_ptr<SimulatedRuntime> CreateRuntime(const Scenario& scenario, const RuntimeOptions& options)
{
    return std::make_unique<Runtime>(scenario, options);
}

std::unique_ptr<SimulatedRuntime> CreateFromScenarioText(std::string_view text, std::string_view fileName,
                                                         const RuntimeOptions& options)
{
    ParseResult parsed = ParseScenario(text, fileName);
    // A failed replay counts as a failed parse and is reported the same way, so one bad folder
    // costs the whole scenario, not just its sensor.
    if (parsed.ok && !LoadReplays(parsed.scenario, fileName, &parsed.error)) parsed.ok = false;
    if (!parsed.ok) {
        std::cerr << "Simulated sensor runtime: " << parsed.error << "; no sensor is offered" << std::endl;
        // The options are kept, so a caller with a manual clock still gets one and the program
        // runs on with a sensor count of zero.
        return CreateRuntime(Scenario{}, options);
    }
    return CreateRuntime(parsed.scenario, options);
}

std::unique_ptr<runtime::SensorRuntime> CreateFromEnvironment()
{
#ifdef _WIN32
    // The wide variable, so that a path outside the ANSI code page still names the file.
    DWORD length = GetEnvironmentVariableW(L"PAVORET_SIMULATION", nullptr, 0);
    // This length includes the terminating null: 0 means the variable is not set and 1 that it is
    // empty.
    if (length <= 1) return CreateRuntime(DefaultScenario());
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(L"PAVORET_SIMULATION", value.data(), length);
    // On success the second call returns the length without the null, so this cuts the terminator
    // off. If the variable has vanished between the calls, the length is 0 and the default
    // scenario is used.
    value.resize(length);
    if (value.empty()) return CreateRuntime(DefaultScenario());
    std::filesystem::path path(value);
#else
    const char* value = std::getenv(kScenarioVariable);
    if (!value || !*value) return CreateRuntime(DefaultScenario());
    std::filesystem::path path(value);
#endif
    // UTF-8, because LoadReplays turns the name back into a path on that assumption to find the
    // scenario's folder.
    std::string name = path.u8string();
    std::ifstream file(path, std::ios::binary);
    // A file that was named but cannot be opened gives no sensors rather than the default ones, so
    // a mistyped path is not mistaken for a working scenario.
    if (!file) {
        std::cerr << "Simulated sensor runtime: " << name << ": cannot read the scenario file; no sensor is offered"
                  << std::endl;
        return CreateRuntime(Scenario{});
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return CreateFromScenarioText(text, name);
}

}  // namespace simulated
