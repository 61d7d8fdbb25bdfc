// The sensor's devices: tilt motor and accelerometer, colour camera settings, microphone array.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"
#include "runtime/simulated/SceneSound.h"
#include "runtime/simulated/CameraSettings.h"
#include "runtime/simulated/Scene.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

// Fixture for the sensor tests. SetUp builds a runtime whose clock the tests move with AdvanceTo,
// opens its first sensor and initializes it with every device, so a test body starts with a
// working sensor and the configured second one, "bare", still unopened.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One line configures one sensor. The second lacks camera settings and audio, and
        // MissingDevicesAreRefused opens it by its id.
        runtime = ManualRuntime("sensor a people=3 seed=2\nsensor bare camera-settings=no audio=no\n");
        sensor = OpenFirst(*runtime);
        // A fatal failure here makes gtest skip the test body, so no test runs against a sensor
        // that did not initialize.
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }
    // This also runs after a test that has already called Shutdown itself, as
    // TiltTurnsTheSkeletonSpace does, so Shutdown must bear being called twice.
    void TearDown() override { sensor->Shutdown(); }

    // Members are destroyed in reverse order, so the sensor reference goes before the runtime that
    // produced it. Keep this declaration order.
    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
};

TEST_F(DeviceTest, TiltMovesTheMotorAndTheAccelerometerFollows)
{
    // 99 is not a possible answer here, so reading 0 below proves that the call wrote the angle.
    std::int32_t angle = 99;
    ASSERT_EQ(sensor->GetElevationAngle(&angle), kOk);
    EXPECT_EQ(angle, 0);
    Vector4 reading{};
    ASSERT_EQ(sensor->GetAccelerometerReading(&reading), kOk);
    // A level sensor at rest reads gravity as about -1 on y and nothing on z. The tolerance leaves
    // room for the jitter that AccelerometerReadingsJitterALittle expects.
    EXPECT_NEAR(reading.y, -1.0f, 0.01f);
    EXPECT_NEAR(reading.z, 0.0f, 0.01f);

    // One angle up and one down, so the sign is tested as well. At 5 degrees y is -0.996 and z
    // -0.087; at -4 degrees z turns to +0.070. The change in y is smaller than the tolerance, so
    // it is z that shows the tilt.
    for (std::int32_t degrees : {5, -4}) {
        ASSERT_EQ(sensor->SetElevationAngle(degrees), kOk);
        ASSERT_EQ(sensor->GetElevationAngle(&angle), kOk);
        EXPECT_EQ(angle, degrees) << "the call returns when the motor has arrived";
        double radians = degrees * 3.14159265358979 / 180.0;
        ASSERT_EQ(sensor->GetAccelerometerReading(&reading), kOk);
        EXPECT_NEAR(reading.x, 0.0, 0.01);
        EXPECT_NEAR(reading.y, -std::cos(radians), 0.01);
        EXPECT_NEAR(reading.z, -std::sin(radians), 0.01);
        EXPECT_EQ(reading.w, 0.0f);
    }
    // Outside the motor's range: refused, nothing moves.
    EXPECT_TRUE(Failed(sensor->SetElevationAngle(28)));
    // Both refused angles are tried before the angle is read again, so -4, the last accepted one,
    // must survive the two of them.
    EXPECT_TRUE(Failed(sensor->SetElevationAngle(-28)));
    ASSERT_EQ(sensor->GetElevationAngle(&angle), kOk);
    EXPECT_EQ(angle, -4);
    EXPECT_EQ(sensor->GetElevationAngle(nullptr), kPointer);
    EXPECT_EQ(sensor->GetAccelerometerReading(nullptr), kPointer);
}

TEST_F(DeviceTest, TiltTurnsTheSkeletonSpace)
{
    // The tilt is set before tracking starts, so the first skeleton frame is already made with it.
    ASSERT_EQ(sensor->SetElevationAngle(3), kOk);
    platform::Event event(true, false);
    ASSERT_EQ(sensor->EnableSkeletonTracking(event.Get(), 0), kOk);
    // The clock has to pass the first frame's time before the frame is fetched, since the fetch
    // below asks with a wait of 0.
    runtime->AdvanceTo(40);
    SkeletonFrame frame{};
    ASSERT_EQ(sensor->GetNextSkeletonFrame(0, &frame), kOk);
    // The floor's normal is the opposite of the gravity the accelerometer reads, so z is positive
    // here. At 3 degrees y is 0.9986 and z 0.0523; both differ from the level values 1 and 0 by
    // more than the tolerance.
    EXPECT_NEAR(frame.floorClipPlane.y, std::cos(3 * 3.14159265 / 180), 1e-4);
    EXPECT_NEAR(frame.floorClipPlane.z, std::sin(3 * 3.14159265 / 180), 1e-4);
    // The event is a local and dies before TearDown runs, so the sensor is shut down while the
    // event it was given still exists.
    sensor->Shutdown();
}

TEST_F(DeviceTest, AccelerometerReadingsJitterALittle)
{
    Vector4 a{}, b{};
    ASSERT_EQ(sensor->GetAccelerometerReading(&a), kOk);
    ASSERT_EQ(sensor->GetAccelerometerReading(&b), kOk);
    // The clock does not move between the two readings, so the jitter must come with the reading
    // itself. One differing axis is enough.
    EXPECT_TRUE(a.x != b.x || a.y != b.y || a.z != b.z);
    // The jitter has to stay small: the length of the vector remains within 2 percent of 1 g.
    EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), 1.0f, 0.02f);
}

TEST_F(DeviceTest, CameraSettingRangesAndDefaults)
{
    Ref<CameraSettings> camera;
    ASSERT_EQ(sensor->GetColorCameraSettings(camera.Put()), kOk);
    using Setter = ResultCode (CameraSettings::*)(double);
    using Getter = ResultCode (CameraSettings::*)(double*);
    // One row for a setting held as a double. The member pointers let a single loop put every row
    // through the same checks.
    struct Case {
        const char* name;
        Setter set;
        Getter get;
        CameraRange range;
        double defaultValue;
    };
    // Defaults come from CameraValues itself, while the ranges in the table are written out, so a
    // changed range fails here and a changed default passes as long as it stays in range.
    const CameraValues defaults;
    const Case cases[] = {
        {"contrast", &CameraSettings::SetContrast, &CameraSettings::GetContrast, {0.5, 2.0}, defaults.contrast},
        {"hue", &CameraSettings::SetHue, &CameraSettings::GetHue, {-22, 22}, defaults.hue},
        {"saturation", &CameraSettings::SetSaturation, &CameraSettings::GetSaturation, {0, 2}, defaults.saturation},
        {"gamma", &CameraSettings::SetGamma, &CameraSettings::GetGamma, {1, 2.8}, defaults.gamma},
        {"sharpness", &CameraSettings::SetSharpness, &CameraSettings::GetSharpness, {0, 1}, defaults.sharpness},
        {"brightness", &CameraSettings::SetBrightness, &CameraSettings::GetBrightness, {0, 1}, defaults.brightness},
        {"frame interval", &CameraSettings::SetFrameInterval, &CameraSettings::GetFrameInterval, {0, 4000}, defaults.frameInterval},
        {"exposure time", &CameraSettings::SetExposureTime, &CameraSettings::GetExposureTime, {1, 4000}, defaults.exposureTime},
        {"gain", &CameraSettings::SetGain, &CameraSettings::GetGain, {1, 16}, defaults.gain},
    };
    // The member pointers are called through a plain pointer; `camera` keeps the reference that
    // holds the object.
    CameraSettings* c = camera.Get();
    for (const Case& k : cases) {
        double value = -1;
        ASSERT_EQ((c->*k.get)(&value), kOk) << k.name;
        EXPECT_EQ(value, k.defaultValue) << k.name;
        // A default outside its own range would be a value that the setter refuses to take back.
        EXPECT_GE(value, k.range.minimum) << k.name;
        EXPECT_LE(value, k.range.maximum) << k.name;
        // Both ends belong to the range. The maximum is written last, and the checks below rely on
        // it being the stored value.
        EXPECT_EQ((c->*k.set)(k.range.minimum), kOk) << k.name;
        EXPECT_EQ((c->*k.set)(k.range.maximum), kOk) << k.name;
        (c->*k.get)(&value);
        EXPECT_EQ(value, k.range.maximum) << k.name;
        // Values just past either end, and NaN. NaN compares false with everything, so a setter
        // that tests `value < minimum || value > maximum` would let it through.
        const double outside[] = {k.range.minimum - 1e-9, k.range.maximum + 1e-9, std::numeric_limits<double>::quiet_NaN()};
        for (double bad : outside) EXPECT_TRUE(Failed((c->*k.set)(bad))) << k.name << " " << bad;
        (c->*k.get)(&value);
        EXPECT_EQ(value, k.range.maximum) << k.name << ": a refused write changes nothing";
        EXPECT_EQ((c->*k.get)(nullptr), kPointer) << k.name;
    }
    // The slider arithmetic's own end: 1 + (2.8 - 1) lands on the range's end.
    EXPECT_EQ(c->SetGamma(1.0 + (2.8 - 1.0)), kOk);

    // White balance is an integer with a wide range, so it fits neither table and is checked by
    // hand: 2700 and 6500 are accepted, one step beyond either is refused.
    std::int32_t n = -1;
    ASSERT_EQ(c->GetWhiteBalance(&n), kOk);
    EXPECT_EQ(n, defaults.whiteBalance);
    EXPECT_EQ(c->SetWhiteBalance(2700), kOk);
    EXPECT_EQ(c->SetWhiteBalance(6500), kOk);
    EXPECT_TRUE(Failed(c->SetWhiteBalance(2699)));
    EXPECT_TRUE(Failed(c->SetWhiteBalance(6501)));
    // One row for an integer setting that takes listed values instead of a range.
    struct Choice {
        ResultCode (CameraSettings::*set)(std::int32_t);
        ResultCode (CameraSettings::*get)(std::int32_t*);
        std::vector<std::int32_t> good;
        std::vector<std::int32_t> bad;
        std::int32_t defaultValue;
    };
    // Backlight compensation shows why a list is needed: 0, 1, 2 and 4 are accepted, but 3, which
    // lies between them, is refused.
    const Choice choices[] = {
        {&CameraSettings::SetAutoWhiteBalance, &CameraSettings::GetAutoWhiteBalance, {0, 1}, {-1, 2}, defaults.autoWhiteBalance},
        {&CameraSettings::SetAutoExposure, &CameraSettings::GetAutoExposure, {0, 1}, {-1, 2}, defaults.autoExposure},
        {&CameraSettings::SetPowerLineFrequency, &CameraSettings::GetPowerLineFrequency, {0, 1, 2}, {-1, 3}, defaults.powerLineFrequency},
        {&CameraSettings::SetBacklightCompensationMode, &CameraSettings::GetBacklightCompensationMode, {0, 1, 2, 4}, {-1, 3, 5}, defaults.backlightCompensation},
    };
    for (const Choice& k : choices) {
        ASSERT_EQ((c->*k.get)(&n), kOk);
        EXPECT_EQ(n, k.defaultValue);
        // The last good value stays stored, for example 4 for backlight compensation, which gives
        // the reset below something to undo.
        for (std::int32_t v : k.good) {
            EXPECT_EQ((c->*k.set)(v), kOk) << v;
            (c->*k.get)(&n);
            EXPECT_EQ(n, v);
        }
        for (std::int32_t v : k.bad) EXPECT_TRUE(Failed((c->*k.set)(v))) << v;
    }

    // At this point the double settings stand at their maxima, white balance at 6500 and the
    // choices at their last good values. A single call must bring them all back.
    ASSERT_EQ(c->ResetCameraSettingsToDefault(), kOk);
    for (const Case& k : cases) {
        double value = -1;
        (c->*k.get)(&value);
        EXPECT_EQ(value, k.defaultValue) << k.name;
    }
    for (const Choice& k : choices) {
        (c->*k.get)(&n);
        EXPECT_EQ(n, k.defaultValue);
    }
    // White balance is in neither loop, so it needs its own read; until then `n` holds the default
    // of the last choice.
    c->GetWhiteBalance(&n);
    EXPECT_EQ(n, defaults.whiteBalance);

    // A second interface shares the same camera.
    Ref<CameraSettings> again;
    ASSERT_EQ(sensor->GetColorCameraSettings(again.Put()), kOk);
    // Written through the first interface and read through the second, so separate copies of the
    // settings would fail.
    ASSERT_EQ(c->SetHue(10), kOk);
    double hue = 0;
    again->GetHue(&hue);
    EXPECT_EQ(hue, 10);
}

TEST_F(DeviceTest, MissingDevicesAreRefused)
{
    Ref<Sensor> bare;
    ASSERT_EQ(runtime->OpenSensorById(u"bare", bare.Put()), kOk);
    // Asking for everything succeeds even without a microphone array. The missing device shows in
    // the flags instead, where the audio bit is clear.
    ASSERT_EQ(bare->Initialize(kInitUseAll), kOk);
    Ref<CameraSettings> camera;
    Ref<AudioSource> audio;
    // Any code but kOk will do here, whereas the audio source below must give a code that counts
    // as failed. In both cases the reference stays empty.
    EXPECT_NE(bare->GetColorCameraSettings(camera.Put()), kOk);
    EXPECT_FALSE(camera);
    EXPECT_TRUE(Failed(bare->GetAudioSource(audio.Put())));
    EXPECT_FALSE(audio);
    EXPECT_EQ(bare->InitializationFlags() & kInitUseAudio, 0u);
    // TearDown shuts down the fixture's sensor but not this one.
    bare->Shutdown();
}

// Colour settings change the picture: the same moment with and without the change differs.
TEST(CameraPictureTest, SettingsChangeThePicture)
{
    // Builds a new runtime from the same configuration and seed on each call, applies the change
    // and returns the bytes of one colour frame. No setting carries over between calls, so two
    // results can differ only through their changes.
    auto picture = [](const std::function<void(CameraSettings&)>& change) {
        auto runtime = ManualRuntime("sensor a people=2 seed=6\n");
        Ref<Sensor> sensor = OpenFirst(*runtime);
        // The checks in here are EXPECT because gtest's ASSERT macros return without a value,
        // which a lambda returning bytes cannot do.
        EXPECT_EQ(sensor->Initialize(kInitUseAll), kOk);
        Ref<CameraSettings> camera;
        EXPECT_EQ(sensor->GetColorCameraSettings(camera.Put()), kOk);
        // The change comes before the stream is opened and the clock moves, so the frame is made
        // with it.
        change(*camera.Get());
        platform::Event event(true, false);
        StreamHandle stream = InvalidStream();
        EXPECT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, event.Get(), &stream), kOk);
        runtime->AdvanceTo(34);
        ImageFrame frame{};
        EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kOk);
        LockedRect locked{};
        frame.texture->LockRect(0, &locked, nullptr, 0);
        // The bytes are copied out before the frame is released and the sensor shut down, because
        // `locked.bits` points into the frame's texture.
        std::vector<std::uint8_t> bytes(locked.bits, locked.bits + locked.size);
        sensor->ReleaseImageFrame(stream, &frame);
        sensor->Shutdown();
        return bytes;
    };
    // Mean absolute difference per byte. The bytes are promoted to int before the subtraction, so
    // 10 and 13 give 3 in either order. `b` must be as long as `a`, and `a` must not be empty.
    auto difference = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        double sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
        return sum / static_cast<double>(a.size());
    };
    std::vector<std::uint8_t> plain = picture([](CameraSettings&) {});
    // Four bytes a pixel, 1228800 in all. Checked first because the mean divides by this size.
    ASSERT_EQ(plain.size(), 640u * 480u * 4u);
    // Contrast 1.0 must leave the picture identical byte for byte. This also proves that two runs
    // agree exactly, without which the differences below could come from chance.
    EXPECT_EQ(difference(plain, picture([](CameraSettings& c) { c.SetContrast(1.0); })), 0.0);
    struct Case {
        const char* name;
        std::function<void(CameraSettings&)> change;
    };
    // White balance, gain and exposure time switch their automatic mode off first, so that these
    // rows test the manual values.
    const Case cases[] = {
        {"white balance", [](CameraSettings& c) { c.SetAutoWhiteBalance(0); c.SetWhiteBalance(3000); }},
        {"brightness", [](CameraSettings& c) { c.SetBrightness(0.8); }},
        {"gain", [](CameraSettings& c) { c.SetAutoExposure(0); c.SetGain(3); }},
        {"exposure", [](CameraSettings& c) { c.SetAutoExposure(0); c.SetExposureTime(500); }},
        {"contrast", [](CameraSettings& c) { c.SetContrast(1.8); }},
        {"saturation", [](CameraSettings& c) { c.SetSaturation(0.2); }},
        {"hue", [](CameraSettings& c) { c.SetHue(20); }},
        {"gamma", [](CameraSettings& c) { c.SetGamma(1.2); }},
        {"sharpness", [](CameraSettings& c) { c.SetSharpness(1.0); }},
    };
    // The mean runs over all four bytes of a pixel, so more than one level on average means a
    // change across the picture and not in a few pixels.
    for (const Case& c : cases) EXPECT_GT(difference(plain, picture(c.change)), 1.0) << c.name;
}

// Uses the same fixture under a suite name of its own.
class AudioTest : public DeviceTest {};

TEST_F(AudioTest, PositionAndBeamFollowTheSpeaker)
{
    Ref<AudioSource> audio;
    ASSERT_EQ(sensor->GetAudioSource(audio.Put()), kOk);
    // The test's own copy of the scene, built from the seed 2 and the 3 people in the fixture's
    // configuration. It supplies the truth that the sensor's answers are compared with, so the
    // numbers must match that configuration.
    Scene scene(2, 3);
    ScenePose pose;
    std::set<long> beams;
    int spoken = 0, silent = 0;
    double lastBeam = 0;
    // 120 moments half a second apart, from 0.25 to 59.75 seconds. The scene takes seconds, the
    // runtime milliseconds.
    for (double t = 0.25; t < 60; t += 0.5) {
        runtime->AdvanceTo(t * 1000);
        scene.PoseAt(t, pose);
        double angle = 0, confidence = 0, beam = 0;
        ASSERT_EQ(audio->GetPosition(&angle, &confidence), kOk);
        ASSERT_EQ(audio->GetBeam(&beam), kOk);
        // The remainder is the distance to the nearest multiple of ten degrees: 20 degrees leaves
        // 0, 23 would leave 3.
        EXPECT_NEAR(std::remainder(beam, 10 * 3.14159265358979 / 180), 0.0, 1e-9) << "steps of ten degrees";
        EXPECT_LE(std::fabs(beam), kBeamLimit + 1e-9);
        // A negative speaker means silence; otherwise it is an index into the people.
        if (pose.speaker >= 0) {
            Vec3 head = pose.people[static_cast<std::size_t>(pose.speaker)].joints[kJointHead];
            // The angle is measured from straight ahead, in radians: a head at x 1 and z 2 lies at
            // 0.464, about 26.6 degrees.
            EXPECT_NEAR(angle, std::atan2(head.x, head.z), 1e-3) << t;
            EXPECT_GT(confidence, 0.5);
            EXPECT_LE(confidence, 1.0);
            // The nearest step is at most five degrees away, so a speaker at 14 degrees gets the
            // beam at 10. The extra 0.01 allows for rounding.
            EXPECT_NEAR(beam, angle, 5.01 * 3.14159265358979 / 180);
            // Rounded to thousandths of a radian, so tiny floating-point differences do not count
            // as separate beams.
            beams.insert(std::lround(beam * 1000));
            ++spoken;
        } else {
            EXPECT_EQ(confidence, 0.0) << t;
            // `lastBeam` starts at 0, so a scene that opens in silence must have its beam straight
            // ahead.
            EXPECT_EQ(beam, lastBeam) << "the beam stays where it was in silence";
            ++silent;
        }
        lastBeam = beam;
    }
    // These counts make sure that both branches above were really tested.
    EXPECT_GT(spoken, 20);
    EXPECT_GT(silent, 5);
    EXPECT_GE(beams.size(), 2u) << "people take turns";
    // Starts as a non-null value, so the null check shows that the refused query cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_TRUE(Failed(audio->QueryInterface(InterfaceId{0x12345678, 0, 0, {0}}, &object)));
    EXPECT_EQ(object, nullptr);
}

TEST(AudioSamplesTest, VoiceWhileSomebodySpeaks)
{
    Scene scene(2, 3);
    ScenePose pose;
    double speech = -1, quiet = -1;
    // Looks for the first quarter second with the same speaker at both ends and the first with
    // silence at both ends, and stops once it has the two.
    for (double t = 0.5; t < 60 && (speech < 0 || quiet < 0); t += 0.25) {
        scene.PoseAt(t, pose);
        ScenePose later;
        scene.PoseAt(t + 0.25, later);
        if (pose.speaker >= 0 && later.speaker == pose.speaker && speech < 0) speech = t;
        if (pose.speaker < 0 && later.speaker < 0 && quiet < 0) quiet = t;
    }
    ASSERT_GE(speech, 0);
    ASSERT_GE(quiet, 0);
    // Loudness of 4000 samples, which at 16 kHz last the quarter second that the search above
    // looked at. They are generated twice, since the same scene and start must give the same
    // samples.
    auto rms = [&](double t) {
        std::vector<std::int16_t> samples(4000);
        // The start is an absolute sample number: 2.5 seconds at 16 kHz is sample 40000.
        GenerateAudio(scene, static_cast<std::uint64_t>(t * kAudioSampleRate), samples.data(), samples.size());
        std::vector<std::int16_t> again(samples.size());
        GenerateAudio(scene, static_cast<std::uint64_t>(t * kAudioSampleRate), again.data(), again.size());
        EXPECT_EQ(samples, again);
        double sum = 0;
        for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    };
    double loud = rms(speech), soft = rms(quiet);
    EXPECT_GT(loud, 10 * soft);
    EXPECT_GT(soft, 0.0) << "a faint room noise";
    // Samples do not depend on how the stream is cut into pieces.
    std::vector<std::int16_t> whole(320), parts(320);
    auto first = static_cast<std::uint64_t>(speech * kAudioSampleRate);
    GenerateAudio(scene, first, whole.data(), 320);
    // The second piece starts 100 samples later both in the stream and in the buffer. Noise or
    // phase restarted on each call would show as a difference from sample 100 on.
    GenerateAudio(scene, first, parts.data(), 100);
    GenerateAudio(scene, first + 100, parts.data() + 100, 220);
    EXPECT_EQ(whole, parts);
}

}  // namespace
}  // namespace simulated::testing
