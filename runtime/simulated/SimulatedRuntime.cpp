#include "runtime/simulated/SimulatedRuntime.h"

#include "runtime/simulated/Clock.h"
#include "runtime/simulated/SimulatedSensor.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace simulated {

using namespace runtime;

namespace {

class Runtime final : public SimulatedRuntime {
public:
    Runtime(const Scenario& scenario, const RuntimeOptions& options)
        : events(scenario.events)
    {
        if (options.manualClock) {
            manual = std::make_shared<ManualClock>();
            clock = manual;
        } else {
            clock = std::make_shared<RealClock>();
        }
        for (const SensorOptions& sensor : scenario.sensors) attached.push_back(new SimSensor(sensor, clock, 0.0));
        if (!manual && !events.empty()) eventThread = std::thread([this] { EventLoop(); });
    }

    ~Runtime() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (eventThread.joinable()) eventThread.join();
        // Sensors the program still holds live on with their own references.
        for (SimSensor* sensor : attached) sensor->Release();
    }

    double NowMs() const override { return clock->NowMs(); }

    void AdvanceTo(double milliseconds) override
    {
        if (!manual) return;
        if (milliseconds > manual->NowMs()) manual->Set(milliseconds);
        DeliverDueEvents();
        std::vector<SimSensor*> sensors;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (SimSensor* sensor : attached) {
                sensor->AddRef();
                sensors.push_back(sensor);
            }
        }
        for (SimSensor* sensor : sensors) {
            sensor->Produce();
            sensor->Release();
        }
    }

    ResultCode SensorCount(std::int32_t* count) override
    {
        if (!count) return kPointer;
        std::lock_guard<std::mutex> lock(mutex);
        *count = static_cast<std::int32_t>(attached.size());
        return kOk;
    }

    ResultCode OpenSensorByIndex(std::int32_t index, Sensor** sensor) override
    {
        if (!sensor) return kPointer;
        *sensor = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= attached.size()) return kNoSuchSensor;
        attached[static_cast<std::size_t>(index)]->AddRef();
        *sensor = attached[static_cast<std::size_t>(index)];
        return kOk;
    }

    ResultCode OpenSensorById(const char16_t* connectionId, Sensor** sensor) override
    {
        if (!connectionId || !sensor) return kPointer;
        *sensor = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        for (SimSensor* candidate : attached) {
            if (candidate->Id() == connectionId) {
                candidate->AddRef();
                *sensor = candidate;
                return kOk;
            }
        }
        return kNoSuchSensor;
    }

    void SetStatusCallback(StatusCallback newCallback, void* newUserData) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        callback = newCallback;
        userData = newUserData;
    }

    ResultCode MapDepthPixelToColorPixel(std::int32_t colorResolution, std::int32_t depthResolution, const ViewArea*,
                                         std::int32_t depthX, std::int32_t depthY, std::uint16_t packedDepth,
                                         std::int32_t* colorX, std::int32_t* colorY) override
    {
        if (!colorX || !colorY) return kPointer;
        Size colorSize = ResolutionSize(colorResolution);
        Size depthSize = ResolutionSize(depthResolution);
        if (colorSize.width == 0 || depthSize.width == 0 || depthResolution == kResolution1280x960) return kInvalidArgument;
        std::uint16_t millimetres = static_cast<std::uint16_t>(packedDepth >> 3);
        if (millimetres == 0) return kInvalidArgument;  // nothing measured: no place in the colour picture
        // Back from the depth pixel into space, then into the colour camera beside it.
        Camera depthCamera = MakeCamera(CameraKind::Depth, static_cast<int>(depthSize.width), static_cast<int>(depthSize.height));
        Camera colorCamera = MakeCamera(CameraKind::Color, static_cast<int>(colorSize.width), static_cast<int>(colorSize.height));
        double z = millimetres / 1000.0;
        double x = (depthX - static_cast<double>(depthSize.width / 2)) * z / depthCamera.focal;
        double y = -(depthY - static_cast<double>(depthSize.height / 2)) * z / depthCamera.focal;
        double u = static_cast<double>(colorSize.width / 2) + (x - colorCamera.offsetX) * colorCamera.focal / z;
        double v = static_cast<double>(colorSize.height / 2) - y * colorCamera.focal / z;
        *colorX = static_cast<std::int32_t>(std::floor(u + 0.5));
        *colorY = static_cast<std::int32_t>(std::floor(v + 0.5));
        return kOk;
    }

    ResultCode GetBoneOrientations(const SkeletonData* skeleton, BoneOrientation* orientations) override
    {
        if (!skeleton || !orientations) return kPointer;
        ComputeBoneOrientations(*skeleton, orientations);
        return kOk;
    }

private:
    void EventLoop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (nextEvent >= events.size()) break;
            double dueMs = events[nextEvent].seconds * 1000.0;
            double waitMs = dueMs - clock->NowMs();
            if (waitMs > 0) {
                wake.wait_for(lock, std::chrono::duration<double, std::milli>(waitMs));
                continue;
            }
            lock.unlock();
            DeliverDueEvents();
            lock.lock();
        }
    }

    // Applies every event due by now, in order, each followed by its status callback (outside the lock, so the
    // callback may call back into the runtime).
    void DeliverDueEvents()
    {
        std::lock_guard<std::mutex> delivering(deliverMutex);
        for (;;) {
            SimSensor* subject = nullptr;
            SensorStatus reported = kStatusReady;
            StatusCallback call = nullptr;
            void* data = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping || nextEvent >= events.size() || events[nextEvent].seconds * 1000.0 > clock->NowMs()) return;
                const TimedEvent& event = events[nextEvent++];
                double atMs = event.seconds * 1000.0;
                auto found = attached.begin();
                while (found != attached.end() && (*found)->Id() != event.sensor.id) ++found;
                switch (event.kind) {
                case EventKind::Attach:
                    if (found != attached.end()) continue;
                    subject = new SimSensor(event.sensor, clock, atMs);
                    attached.push_back(subject);
                    subject->AddRef();  // held for the callback
                    reported = event.sensor.status;
                    break;
                case EventKind::Status:
                    if (found == attached.end()) continue;
                    subject = *found;
                    subject->AddRef();
                    subject->ChangeStatus(event.sensor.status);
                    reported = event.sensor.status;
                    break;
                case EventKind::Detach:
                    if (found == attached.end()) continue;
                    subject = *found;  // the runtime's own reference now belongs to this delivery
                    attached.erase(found);
                    reported = kStatusDisconnected;
                    break;
                }
                call = callback;
                data = userData;
            }
            if (reported == kStatusDisconnected) subject->Detach();
            if (call) {
                std::u16string device = u"SimulatedRuntime\\" + subject->Id();
                call(reported, subject->ConnectionId(), device.c_str(), data);
            }
            subject->Release();
        }
    }

    std::shared_ptr<Clock> clock;
    std::shared_ptr<ManualClock> manual;
    std::mutex deliverMutex;  // one delivery at a time, so callbacks keep the scenario's order
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<SimSensor*> attached;  // one reference each
    std::vector<TimedEvent> events;
    std::size_t nextEvent = 0;
    StatusCallback callback = nullptr;
    void* userData = nullptr;
    bool stopping = false;
    std::thread eventThread;
};

}  // namespace

std::unique_ptr<SimulatedRuntime> CreateRuntime(const Scenario& scenario, const RuntimeOptions& options)
{
    return std::make_unique<Runtime>(scenario, options);
}

std::unique_ptr<SimulatedRuntime> CreateFromScenarioText(std::string_view text, std::string_view fileName,
                                                         const RuntimeOptions& options)
{
    ParseResult parsed = ParseScenario(text, fileName);
    if (!parsed.ok) {
        std::cerr << "Simulated sensor runtime: " << parsed.error << "; no sensor is offered" << std::endl;
        return CreateRuntime(Scenario{}, options);
    }
    return CreateRuntime(parsed.scenario, options);
}

std::unique_ptr<runtime::SensorRuntime> CreateFromEnvironment()
{
#ifdef _WIN32
    // The wide variable, so that a path outside the ANSI code page still names the file.
    DWORD length = GetEnvironmentVariableW(L"PAVORET_SIMULATION", nullptr, 0);
    if (length <= 1) return CreateRuntime(DefaultScenario());
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(L"PAVORET_SIMULATION", value.data(), length);
    value.resize(length);
    if (value.empty()) return CreateRuntime(DefaultScenario());
    std::filesystem::path path(value);
#else
    const char* value = std::getenv(kScenarioVariable);
    if (!value || !*value) return CreateRuntime(DefaultScenario());
    std::filesystem::path path(value);
#endif
    std::string name = path.u8string();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "Simulated sensor runtime: " << name << ": cannot read the scenario file; no sensor is offered"
                  << std::endl;
        return CreateRuntime(Scenario{});
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return CreateFromScenarioText(text, name);
}

}  // namespace simulated
