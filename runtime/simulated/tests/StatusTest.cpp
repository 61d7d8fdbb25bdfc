// Sensors and their statuses: enumeration, opening, reference counting, timed events and the status callback.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"

#include <string>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

struct Report {
    SensorStatus status;
    std::u16string id;
    std::u16string device;
    void* userData;
};

void Record(SensorStatus status, const char16_t* id, const char16_t* device, void* userData)
{
    auto* reports = static_cast<std::vector<Report>*>(userData);
    reports->push_back({status, id, device ? device : u"", userData});
}

const char* const kScenario =
    "sensor a\n"
    "sensor b status=NotPowered\n"
    "at 0.5 status b Connected\n"
    "at 1 attach c status=NotReady seed=9\n"
    "at 1.2 status c 0\n"
    "at 2 detach a\n";

TEST(StatusTest, SensorsAtStartInFileOrder)
{
    auto runtime = ManualRuntime(kScenario);
    std::int32_t count = 0;
    ASSERT_EQ(runtime->SensorCount(&count), kOk);
    ASSERT_EQ(count, 2);
    Ref<Sensor> first, second, byId;
    ASSERT_EQ(runtime->OpenSensorByIndex(0, first.Out()), kOk);
    ASSERT_EQ(runtime->OpenSensorByIndex(1, second.Out()), kOk);
    EXPECT_EQ(std::u16string(first->ConnectionId()), u"a");
    EXPECT_EQ(std::u16string(second->ConnectionId()), u"b");
    EXPECT_EQ(first->Status(), kStatusReady);
    EXPECT_EQ(second->Status(), kStatusNotPowered);
    ASSERT_EQ(runtime->OpenSensorById(u"b", byId.Out()), kOk);
    EXPECT_EQ(byId.Get(), second.Get());
    EXPECT_EQ(runtime->OpenSensorByIndex(2, byId.Out()), kNoSuchSensor);
    EXPECT_EQ(runtime->OpenSensorByIndex(-1, byId.Out()), kNoSuchSensor);
    EXPECT_EQ(runtime->OpenSensorById(u"c", byId.Out()), kNoSuchSensor);
    EXPECT_EQ(runtime->OpenSensorById(nullptr, byId.Out()), kPointer);
    EXPECT_EQ(runtime->SensorCount(nullptr), kPointer);
}

TEST(StatusTest, ReferencesAreCounted)
{
    auto runtime = ManualRuntime("sensor a\n");
    Sensor* sensor = nullptr;
    ASSERT_EQ(runtime->OpenSensorById(u"a", &sensor), kOk);
    // The runtime holds one reference, the caller the other.
    EXPECT_EQ(sensor->AddRef(), 3u);
    EXPECT_EQ(sensor->Release(), 2u);
    EXPECT_EQ(sensor->Release(), 1u);
}

TEST(StatusTest, SensorOutlivesTheRuntime)
{
    Ref<Sensor> sensor;
    {
        auto runtime = ManualRuntime("sensor a\n");
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }
    EXPECT_EQ(std::u16string(sensor->ConnectionId()), u"a");
    EXPECT_EQ(sensor->Status(), kStatusReady);
    sensor->Shutdown();
}

TEST(StatusTest, EventsReachTheCallbackInOrder)
{
    auto runtime = ManualRuntime(kScenario);
    std::vector<Report> reports;
    runtime->SetStatusCallback(Record, &reports);

    runtime->AdvanceTo(400);
    EXPECT_TRUE(reports.empty());
    runtime->AdvanceTo(1500);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].status, kStatusReady);
    EXPECT_EQ(reports[0].id, u"b");
    EXPECT_EQ(reports[1].status, kStatusNotReady);
    EXPECT_EQ(reports[1].id, u"c");
    EXPECT_EQ(reports[2].status, kStatusReady);
    EXPECT_EQ(reports[2].id, u"c");
    for (const Report& report : reports) {
        EXPECT_EQ(report.userData, &reports);
        EXPECT_FALSE(report.device.empty());
    }
    std::int32_t count = 0;
    runtime->SensorCount(&count);
    EXPECT_EQ(count, 3);

    runtime->AdvanceTo(2000);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].status, kStatusDisconnected);
    EXPECT_EQ(reports[3].id, u"a");
    runtime->SensorCount(&count);
    EXPECT_EQ(count, 2);
    Ref<Sensor> sensor;
    EXPECT_EQ(runtime->OpenSensorById(u"a", sensor.Out()), kNoSuchSensor);
    ASSERT_EQ(runtime->OpenSensorByIndex(0, sensor.Out()), kOk);
    EXPECT_EQ(std::u16string(sensor->ConnectionId()), u"b");

    // No callback after it is cleared.
    runtime->SetStatusCallback(nullptr, nullptr);
    runtime->AdvanceTo(10000);
    EXPECT_EQ(reports.size(), 4u);
}

TEST(StatusTest, SensorBecomesUsableWhenReady)
{
    auto runtime = ManualRuntime(kScenario);
    Ref<Sensor> sensor;
    ASSERT_EQ(runtime->OpenSensorById(u"b", sensor.Out()), kOk);
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kDeviceNotReady);
    runtime->AdvanceTo(600);
    EXPECT_EQ(sensor->Status(), kStatusReady);
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kOk);
    sensor->Shutdown();
}

TEST(StatusTest, DetachedSensorStaysSafeAndRefuses)
{
    auto runtime = ManualRuntime("sensor a\nat 1 detach a\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event event(true, false), skeletonEvent(true, false);
    StreamHandle stream = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, event.Get(), &stream), kOk);
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
    runtime->AdvanceTo(900);
    ImageFrame held{};
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &held), kOk);

    runtime->AdvanceTo(1000);
    EXPECT_EQ(sensor->Status(), kStatusDisconnected);
    EXPECT_EQ(std::u16string(sensor->ConnectionId()), u"a");
    EXPECT_FALSE(event.Wait(0));  // nothing more is announced

    ImageFrame frame{};
    SkeletonFrame skeleton{};
    std::int32_t angle = 0;
    Vector4 reading{};
    Ref<AudioSource> audio;
    Ref<CameraSettings> camera;
    std::uint32_t ids[2] = {0, 0};
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kDeviceNotConnected);
    EXPECT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, event.Get(), &stream), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetImageStreamFlags(stream, 0), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetNextSkeletonFrame(0, &skeleton), kDeviceNotConnected);
    EXPECT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetTrackedSkeletons(ids), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetElevationAngle(0), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetElevationAngle(&angle), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetAccelerometerReading(&reading), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetAudioSource(audio.Out()), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetColorCameraSettings(camera.Out()), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetForceInfraredEmitterOff(1), kDeviceNotConnected);
    // What the program already holds can still be given back.
    EXPECT_EQ(sensor->ReleaseImageFrame(stream, &held), kOk);
    sensor->Shutdown();
}

TEST(StatusTest, InterfacesOfADetachedSensorRefuse)
{
    auto runtime = ManualRuntime("sensor a\nat 1 detach a\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    Ref<AudioSource> audio;
    Ref<CameraSettings> camera;
    ASSERT_EQ(sensor->GetAudioSource(audio.Out()), kOk);
    ASSERT_EQ(sensor->GetColorCameraSettings(camera.Out()), kOk);
    sensor.Reset();  // the interfaces keep the sensor alive
    runtime->AdvanceTo(1000);
    double angle = 0, confidence = 0;
    double value = 0;
    EXPECT_EQ(audio->GetBeam(&angle), kDeviceNotConnected);
    EXPECT_EQ(audio->GetPosition(&angle, &confidence), kDeviceNotConnected);
    EXPECT_EQ(camera->GetGamma(&value), kDeviceNotConnected);
    EXPECT_EQ(camera->SetGamma(2.0), kDeviceNotConnected);
}

TEST(StatusTest, AttachedLaterWithItsOwnClock)
{
    auto runtime = ManualRuntime("at 2 attach late\n");
    std::int32_t count = -1;
    runtime->SensorCount(&count);
    EXPECT_EQ(count, 0);
    runtime->AdvanceTo(2000);
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event event(true, false);
    StreamHandle stream = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageDepth, kResolution80x60, 0, 2, event.Get(), &stream), kOk);
    runtime->AdvanceTo(2040);
    ImageFrame frame{};
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kOk);
    // Time stamps count from the moment the sensor was attached.
    EXPECT_EQ(frame.timeStamp, 33);
    sensor->ReleaseImageFrame(stream, &frame);
    sensor->Shutdown();
}

}  // namespace
}  // namespace simulated::testing
