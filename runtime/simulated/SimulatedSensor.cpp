/*
 * Runs one simulated depth sensor: frames come from a pluggable source and are handed to the
 * program through queues and events. Initialize must succeed before a stream can be opened;
 * opening one makes its frames due on the source's schedule. A producer thread, or a caller of
 * Produce when the clock is manual, claims the earliest due frame under the sensor's mutex, lets
 * the source fill it with the mutex released, then takes the mutex again to queue it. Generation
 * counters tie the two locked steps together: closing, reopening or seeking raises them, and a
 * frame claimed before that is discarded. The camera settings and transport objects are thin,
 * reference-counted fronts that check arguments and pass the work to the sensor.
 */
#include "runtime/simulated/SimulatedSensor.h"

#include "runtime/simulated/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simulated {

using namespace runtime;
using platform::ResetEventHandle;
using platform::SetEventHandle;

namespace {

// Upper bound on the frames that may wait in one image stream. OpenImageStream clamps to it, so a
// request for 9 buffers gives 4, and such a stream may grow to 4 + 4 = 8 slots.
constexpr std::size_t kMaxBuffers = 4;
// Slots beyond the buffer count, for frames (and depth textures) the program still holds.
constexpr std::size_t kSpareSlots = 4;
constexpr float kMotorDegreesPerSecond = 54.0f;  // the full range in about a second
// Degrees either way from level; SetElevationAngle refuses anything beyond. A fixed tilt reported
// by the source is not checked against it.
constexpr int kElevationLimit = 27;

// Type and resolution together are the key, and each pair occurs once. Width, height and bytes per
// pixel decide the texture size: the first row gives a pitch of 640 * 4 = 2560 bytes and 2560 *
// 480 = 1228800 bytes in all. FindImageFormat returns pointers into this table, so it has to keep
// static lifetime.
const ImageFormat kFormats[] = {
    {kImageColor, kResolution640x480, 640, 480, 4, 30},
    {kImageColor, kResolution1280x960, 1280, 960, 4, 12},
    {kImageColorYuv, kResolution640x480, 640, 480, 4, 15},
    {kImageColorInfrared, kResolution640x480, 640, 480, 2, 30},
    {kImageColorRawBayer, kResolution640x480, 640, 480, 1, 30},
    {kImageColorRawBayer, kResolution1280x960, 1280, 960, 1, 12},
    {kImageDepthAndPlayerIndex, kResolution80x60, 80, 60, 2, 30},
    {kImageDepthAndPlayerIndex, kResolution320x240, 320, 240, 2, 30},
    {kImageDepthAndPlayerIndex, kResolution640x480, 640, 480, 2, 30},
    {kImageDepth, kResolution80x60, 80, 60, 2, 30},
    {kImageDepth, kResolution320x240, 320, 240, 2, 30},
    {kImageDepth, kResolution640x480, 640, 480, 2, 30},
};

// Both depth types share the sensor's single depth stream, so opening one of them replaces the
// other.
bool IsDepthType(std::int32_t type) { return type == kImageDepthAndPlayerIndex || type == kImageDepth; }

// Camera settings as the program sees them: checks the range of every write and reports to the sensor's state.
class CameraSettingsImpl final : public CameraSettings {
public:
    // The object is created with a count of one, which belongs to the caller of
    // GetColorCameraSettings.
    explicit CameraSettingsImpl(SimSensor* owner) : sensor(owner) {}

    std::uint32_t AddRef() override { return ++refs; }
    // The result of the decrement is kept in a local because refs no longer exists after the
    // delete. With an atomic counter just one thread can see it reach zero.
    std::uint32_t Release() override
    {
        std::uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }

    ResultCode SetAutoWhiteBalance(std::int32_t enabled) override
    {
        return SetFlag(enabled, [](CameraValues& v, std::int32_t x) { v.autoWhiteBalance = x; });
    }
    ResultCode GetAutoWhiteBalance(std::int32_t* enabled) override
    {
        return Get(enabled, [](const CameraValues& v) { return v.autoWhiteBalance; });
    }
    // The integer is widened to double for the shared range check, which loses nothing for 32-bit
    // values.
    ResultCode SetWhiteBalance(std::int32_t kelvin) override
    {
        if (!InRange(kelvin, kWhiteBalanceRange)) return Fail();
        return Set([&](CameraValues& v) { v.whiteBalance = kelvin; });
    }
    ResultCode GetWhiteBalance(std::int32_t* kelvin) override
    {
        return Get(kelvin, [](const CameraValues& v) { return v.whiteBalance; });
    }
    // The double-valued settings pass a member pointer, so that one pair of helpers does the
    // checking and access for all of them; a new setting needs just its range and its field.
    ResultCode SetContrast(double value) override { return SetDouble(value, kContrastRange, &CameraValues::contrast); }
    ResultCode GetContrast(double* value) override { return GetDouble(value, &CameraValues::contrast); }
    ResultCode SetHue(double value) override { return SetDouble(value, kHueRange, &CameraValues::hue); }
    ResultCode GetHue(double* value) override { return GetDouble(value, &CameraValues::hue); }
    ResultCode SetSaturation(double value) override
    {
        return SetDouble(value, kSaturationRange, &CameraValues::saturation);
    }
    ResultCode GetSaturation(double* value) override { return GetDouble(value, &CameraValues::saturation); }
    ResultCode SetGamma(double value) override { return SetDouble(value, kGammaRange, &CameraValues::gamma); }
    ResultCode GetGamma(double* value) override { return GetDouble(value, &CameraValues::gamma); }
    ResultCode SetSharpness(double value) override { return SetDouble(value, kSharpnessRange, &CameraValues::sharpness); }
    ResultCode GetSharpness(double* value) override { return GetDouble(value, &CameraValues::sharpness); }
    ResultCode SetAutoExposure(std::int32_t enabled) override
    {
        return SetFlag(enabled, [](CameraValues& v, std::int32_t x) { v.autoExposure = x; });
    }
    ResultCode GetAutoExposure(std::int32_t* enabled) override
    {
        return Get(enabled, [](const CameraValues& v) { return v.autoExposure; });
    }
    ResultCode SetBrightness(double value) override
    {
        return SetDouble(value, kBrightnessRange, &CameraValues::brightness);
    }
    ResultCode GetBrightness(double* value) override { return GetDouble(value, &CameraValues::brightness); }
    ResultCode SetFrameInterval(double value) override
    {
        return SetDouble(value, kFrameIntervalRange, &CameraValues::frameInterval);
    }
    ResultCode GetFrameInterval(double* value) override { return GetDouble(value, &CameraValues::frameInterval); }
    ResultCode SetExposureTime(double value) override
    {
        return SetDouble(value, kExposureTimeRange, &CameraValues::exposureTime);
    }
    ResultCode GetExposureTime(double* value) override { return GetDouble(value, &CameraValues::exposureTime); }
    ResultCode SetGain(double value) override { return SetDouble(value, kGainRange, &CameraValues::gain); }
    ResultCode GetGain(double* value) override { return GetDouble(value, &CameraValues::gain); }
    ResultCode SetPowerLineFrequency(std::int32_t value) override
    {
        if (value < 0 || value > 2) return Fail();
        return Set([&](CameraValues& v) { v.powerLineFrequency = value; });
    }
    ResultCode GetPowerLineFrequency(std::int32_t* value) override
    {
        return Get(value, [](const CameraValues& v) { return v.powerLineFrequency; });
    }
    // The accepted values are not contiguous: 3 is refused although 2 and 4 are allowed, so a
    // plain range check would not do here.
    ResultCode SetBacklightCompensationMode(std::int32_t value) override
    {
        if (value != 0 && value != 1 && value != 2 && value != 4) return Fail();
        return Set([&](CameraValues& v) { v.backlightCompensation = value; });
    }
    ResultCode GetBacklightCompensationMode(std::int32_t* value) override
    {
        return Get(value, [](const CameraValues& v) { return v.backlightCompensation; });
    }
    // Assigns a whole fresh CameraValues, so the defaults are whatever that type initialises
    // itself to, and a field added there is reset without a change here.
    ResultCode ResetCameraSettingsToDefault() override
    {
        return Set([](CameraValues& v) { v = CameraValues{}; });
    }

private:
    // Private, so that outside code cannot delete the object or put it on the stack; its life ends
    // in Release.
    ~CameraSettingsImpl() = default;

    static bool InRange(double value, CameraRange range)
    {
        return value >= range.minimum && value <= range.maximum;  // false for NaN
    }
    // Picks the error for a bad value. A missing sensor outranks the bad argument: an out-of-range
    // contrast on an unplugged sensor yields kDeviceNotConnected, not kInvalidArgument.
    ResultCode Fail() const { return sensor->Connected() ? kInvalidArgument : kDeviceNotConnected; }
    // Common path of all writes. Connected() takes and releases the sensor's mutex itself, so this
    // must not be called with that mutex held. The change is passed to Camera().Update as a
    // function rather than written to a field directly.
    template <typename Change>
    ResultCode Set(Change&& change)
    {
        if (!sensor->Connected()) return kDeviceNotConnected;
        sensor->Camera().Update(change);
        return kOk;
    }
    // Flags are strict: a value such as -1 or 2 is refused instead of being read as true.
    template <typename Change>
    ResultCode SetFlag(std::int32_t value, Change&& change)
    {
        if (value != 0 && value != 1) return Fail();
        return Set([&](CameraValues& v) { change(v, value); });
    }
    ResultCode SetDouble(double value, CameraRange range, double CameraValues::*field)
    {
        if (!InRange(value, range)) return Fail();
        return Set([&](CameraValues& v) { v.*field = value; });
    }
    // Common path of all reads. The null check comes first, so a null pointer gives kPointer even
    // when the sensor is gone, and on any failure the output is left untouched.
    template <typename T, typename Read>
    ResultCode Get(T* out, Read&& read)
    {
        if (!out) return kPointer;
        if (!sensor->Connected()) return kDeviceNotConnected;
        *out = read(sensor->Camera().Values());
        return kOk;
    }
    ResultCode GetDouble(double* out, double CameraValues::*field)
    {
        return Get(out, [&](const CameraValues& v) { return v.*field; });
    }

    std::atomic<std::uint32_t> refs{1};
    const Reference<SimSensor> sensor;
};

// A source's transport as the program holds it (runtime/Playback.h): the commands go through the sensor, which applies
// them under its lock; what the recording itself holds is read from the source, which does not change once loaded.
class TransportImpl final : public Playback {
public:
    // The transport is part of the sensor's frame source, so it is held as a plain reference while
    // the sensor itself is held through a Reference.
    TransportImpl(SimSensor* owner, SourceTransport& transport) : sensor(owner), transport(transport) {}

    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override
    {
        std::uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }

    // Play and Pause need no operand; the methods below fill in the one field of the command that
    // belongs to their action.
    ResultCode Play() override { return Apply({TransportCommand::Action::Play}); }
    ResultCode Pause() override { return Apply({TransportCommand::Action::Pause}); }
    ResultCode Step(std::int32_t frames) override
    {
        TransportCommand command{TransportCommand::Action::Step};
        command.frames = frames;
        return Apply(command);
    }
    // Shares the command's frame field with SeekToFrame. The action alone tells the transport
    // which of the two numberings is meant, so the two must not be mixed up.
    ResultCode SeekToFrameNumber(std::uint32_t frameNumber) override
    {
        TransportCommand command{TransportCommand::Action::SeekToFrameNumber};
        command.frame = frameNumber;
        return Apply(command);
    }
    ResultCode SeekToFrame(std::uint32_t frame) override
    {
        TransportCommand command{TransportCommand::Action::SeekToFrame};
        command.frame = frame;
        return Apply(command);
    }
    ResultCode SeekToTime(double timeMs) override
    {
        TransportCommand command{TransportCommand::Action::SeekToTime};
        command.timeMs = timeMs;
        return Apply(command);
    }
    ResultCode SetSpeed(double speed) override
    {
        TransportCommand command{TransportCommand::Action::Speed};
        command.speed = speed;
        return Apply(command);
    }
    // Goes through the sensor, unlike the lookups below, because the position depends on the
    // sensor's clock and changes under its lock.
    ResultCode GetPosition(PlaybackPosition* position) override { return sensor->TransportPosition(position); }
    ResultCode GetFrame(std::uint32_t frame, PlaybackFrame* info) override { return transport.GetFrame(frame, info); }
    ResultCode FindFrameNumber(std::uint32_t frameNumber, PlaybackFrame* info) override
    {
        return transport.FindFrameNumber(frameNumber, info);
    }
    const char16_t* RunFolder() override { return transport.Folder().c_str(); }

private:
    ~TransportImpl() = default;
    ResultCode Apply(const TransportCommand& command) { return sensor->ApplyTransport(command); }

    std::atomic<std::uint32_t> refs{1};
    const Reference<SimSensor> sensor;
    SourceTransport& transport;
};

}  // namespace

// Returns null when the pair is not in the table, for example kImageColorYuv with
// kResolution1280x960. Callers must check before using the result.
const ImageFormat* FindImageFormat(std::int32_t type, std::int32_t resolution)
{
    for (const ImageFormat& format : kFormats)
        if (format.type == type && format.resolution == resolution) return &format;
    return nullptr;
}

// Hands out a direct pointer to the texture's bytes; nothing is copied or locked. There is one
// level, 0. For another level the rectangle is cleared before failing, so a caller that ignores
// the result finds a null pointer and not stale values. The last two parameters are ignored, so
// the whole texture is given even if a part was asked for.
ResultCode Texture::LockRect(std::uint32_t level, LockedRect* locked, const void*, std::uint32_t)
{
    if (!locked) return kPointer;
    if (level != 0) {
        *locked = {0, 0, nullptr};
        return kInvalidArgument;
    }
    *locked = {pitch, static_cast<std::int32_t>(data.size()), data.data()};
    return kOk;
}

// Has nothing to undo, since LockRect exposes the bytes in place; it just checks the level the
// same way.
ResultCode Texture::UnlockRect(std::uint32_t level) { return level == 0 ? kOk : kInvalidArgument; }

// Neither starts the source nor creates a thread; both wait for Initialize. The attach time
// becomes the zero point of the sensor's own clock.
SimSensor::SimSensor(const SensorOptions& sensorOptions, std::unique_ptr<FrameSource> frameSource,
                     std::shared_ptr<Clock> sharedClock, double attachedAtMs, std::shared_ptr<SensorReports> sharedReports)
    : options(sensorOptions),
      id(sensorOptions.id),
      source(std::move(frameSource)),
      clock(std::move(sharedClock)),
      startMs(attachedAtMs),
      reports(std::move(sharedReports)),
      status(sensorOptions.status)
{
    // Both image streams have the same type, and the kind is what tells them apart later:
    // ClaimSlotLocked adds the extended texture for depth, and the source is asked for due times
    // by kind.
    color.kind = StreamKind::Color;
    depth.kind = StreamKind::Depth;
    // A sensor that starts out unplugged is one.
    connected = status != kStatusDisconnected;
    // With both ends of the motion equal, the tilt comes out the same at any moment, and the fixed
    // mark makes SetElevationAngle leave the motor alone.
    if (const std::optional<float> tilt = source->FixedTilt()) {
        motor.from = motor.to = *tilt;
        motor.fixed = true;
    }
}

// The producer thread uses this object, so it has to be joined before the members are destroyed.
SimSensor::~SimSensor() { StopProducer(); }

std::uint32_t SimSensor::Release()
{
    std::uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
}

// Takes the mutex, which is not recursive. Code that already holds it must use CheckConnected
// instead.
bool SimSensor::Connected() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return connected;
}

// Reads connected without locking; the caller must hold the mutex.
ResultCode SimSensor::CheckConnected() const { return connected ? kOk : kDeviceNotConnected; }

// Milliseconds since the sensor was attached: with the clock at 5250 and an attach time of 5000
// this is 250. It is negative if the clock reads earlier than the attach time, which ClockSeconds
// clamps to 0.
double SimSensor::SensorMs() const { return clock->NowMs() - startMs; }

double SimSensor::ClockSeconds() const { return std::max(0.0, SensorMs()) / 1000.0; }

// TiltDegrees locks the mutex, so this must be called without it; the source is then called with
// the mutex already released.
void SimSensor::Hear(double* angle, double* confidence) { source->Hear(SensorMs(), TiltDegrees(), angle, confidence); }

void SimSensor::Listen(std::uint64_t first, std::int16_t* out, std::size_t count) { source->Listen(first, out, count); }

// The state changes first, under the lock, so that whoever is woken afterwards sees a disconnected
// sensor and returns kDeviceNotConnected. The join comes last and outside the lock, because the
// producer needs the mutex to finish its loop.
void SimSensor::Detach()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        connected = false;
        status = kStatusDisconnected;
        ResetStreams();
    }
    motorStop.notify_all();
    delivered.notify_all();
    StopProducer();
}

// Ignored once the sensor is detached, so a late change cannot hide the disconnected status.
// Streams stay open, unlike in Detach: a status other than ready just pauses production, and the
// wake-up lets the producer notice either change.
void SimSensor::ChangeStatus(SensorStatus newStatus)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!connected) return;
    status = newStatus;
    wake.notify_all();
}

SensorStatus SimSensor::Status()
{
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

// Reports what was granted, which can be less than what the program asked for, and 0 before
// Initialize or after Shutdown.
std::uint32_t SimSensor::InitializationFlags()
{
    std::lock_guard<std::mutex> lock(mutex);
    return initialised ? flags : 0;
}

// May be called again without a Shutdown. The source is started just on the way from uninitialised
// to initialised, so a repeated call does not restart it. The configured result is returned at the
// end, so that the warning code reaches the program although the sensor works.
ResultCode SimSensor::Initialize(std::uint32_t requested)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!connected) return kDeviceNotConnected;
        if (status != kStatusReady) return kDeviceNotReady;
        // 0x83010009 reads as a failure code but leaves a working sensor (without emitter control).
        if (Failed(options.initialise) && options.initialise != kInitialisedWithoutEmitterControl)
            return options.initialise;
        std::uint32_t granted = requested;
        if (!options.skeleton) {
            // Without skeleton support the depth camera still works, without player indices.
            if (granted & (kInitUseDepthAndPlayerIndex | kInitUseSkeleton)) granted |= kInitUseDepth;
            // Example without skeleton support: a request for colour and
            // kInitUseDepthAndPlayerIndex becomes colour and kInitUseDepth. Opening plain depth
            // then works, while opening the player index type fails with kFeatureNotInitialised.
            // The line above must run first, since it tests the bits cleared here.
            granted &= ~(kInitUseDepthAndPlayerIndex | kInitUseSkeleton);
        }
        if (!options.audio) granted &= ~kInitUseAudio;
        // Asking again for the same features keeps the open streams running; a different set
        // closes them, because a stream might otherwise outlive the flag it was opened with.
        if (initialised && granted != flags) ResetStreams();
        if (!initialised) {
            source->Start(SensorMs());
            sourceEnded = false;
        }
        flags = granted;
        initialised = true;
    }
    // Outside the block above because StartProducer locks the same mutex.
    StartProducer();
    return options.initialise;
}

// Leaves the sensor connected, so Initialize can follow. Threads blocked in a frame wait or a
// motor move are woken before the producer is joined.
void SimSensor::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        initialised = false;
        flags = 0;
        // Must come before the event pointers are cleared: it resets those events through them, so
        // they are not left signalled for frames that are gone.
        ResetStreams();
        // The program closes its events after this; they are not touched again.
        color.event = nullptr;
        depth.event = nullptr;
        skeleton.event = nullptr;
    }
    motorStop.notify_all();
    delivered.notify_all();
    StopProducer();
}

// The caller holds the mutex. Slots are kept, not destroyed, since the program may still hold
// frames in them and give them back with ReleaseImageFrame later.
void SimSensor::ResetStreams()
{
    color.open = false;
    depth.open = false;
    skeleton.enabled = false;
    DropWaitingLocked();
    wake.notify_all();
}

// Frames waiting are freed, and one being made is thrown away when it is done (the generation no longer matches);
// frames the program holds stay its own.
void SimSensor::DropWaitingLocked()
{
    // Slots being rendered or taken are not touched here. Deliver frees the former when it sees
    // the raised generation, and ReleaseImageFrame frees the latter. The events are reset because
    // a set event stands for at least one waiting frame.
    for (ImageStream* stream : {&color, &depth}) {
        ++stream->generation;
        for (Slot* slot : stream->ready) slot->state = Slot::State::Free;
        stream->ready.clear();
        if (stream->event) ResetEventHandle(stream->event);
    }
    ++skeleton.generation;
    skeleton.ready.clear();
    if (skeleton.event) ResetEventHandle(skeleton.event);
}

// Runs under the mutex, so a command cannot interleave with the claiming of a frame.
ResultCode SimSensor::ApplyTransport(const TransportCommand& command)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised) return kFeatureNotInitialised;
    SourceTransport* transport = source->Transport();
    if (!transport) return kNoInterface;
    bool seeked = false;
    const ResultCode result = transport->Apply(command, SensorMs(), &seeked);
    // Waiting frames belong to the old position, and one of them would otherwise be the first
    // frame the program gets after the seek.
    if (seeked) DropWaitingLocked();
    // Pausing, seeking or a new speed can move the next due time, so a sleeping producer has to
    // read the schedule again.
    wake.notify_all();
    return result;
}

ResultCode SimSensor::TransportPosition(PlaybackPosition* position)
{
    if (!position) return kPointer;
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    // The source's clock starts with the sensor.
    if (!initialised) return kFeatureNotInitialised;
    SourceTransport* transport = source->Transport();
    if (!transport) return kNoInterface;
    *position = transport->Position(SensorMs());
    return kOk;
}

// Offers the playback interface and nothing else, and just when the source has a transport. The
// output is null on failure; on success the new object starts with one reference, which the caller
// must release.
ResultCode SimSensor::QueryInterface(const InterfaceId& interfaceId, void** object)
{
    if (!object) return kPointer;
    *object = nullptr;
    SourceTransport* transport = source->Transport();
    if (!transport || !SameInterface(interfaceId, kPlaybackInterface)) return kNoInterface;
    *object = static_cast<Playback*>(new TransportImpl(this, *transport));
    return kOk;
}

// With a manual clock no thread is made, and frames appear when Produce is called. A joinable
// thread means that one is already running, so a second Initialize does not start another. The
// stop mark is cleared here because an earlier Shutdown has left it set.
void SimSensor::StartProducer()
{
    if (clock->Manual()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (producer.joinable()) return;
    stopProducer = false;
    producer = std::thread([this] { ProducerLoop(); });
}

void SimSensor::StopProducer()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopProducer = true;
        // Moving the thread out under the lock lets one caller alone join it; a second caller
        // finds an empty thread and returns. Joining with the mutex held would deadlock, as
        // ProducerLoop must lock it again to leave its loop.
        ending.swap(producer);
    }
    wake.notify_all();
    if (ending.joinable()) ending.join();
}

// Holds the mutex except while waiting or producing. Each wake-up leads back to the top of the
// loop, where stop mark, status and schedule are read afresh, so spurious wake-ups do no harm.
void SimSensor::ProducerLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopProducer) {
        double due = 0;
        std::optional<StreamKind> kind;
        bool end = false;
        const bool scheduled = connected && initialised && status == kStatusReady && EarliestLocked(&due, &kind, &end);
        if (!scheduled) {
            // No deadline, since nothing is due: this lasts until a notification, such as a stream
            // being opened, a status change or a stop.
            wake.wait(lock);
            continue;
        }
        double waitMs = due - SensorMs();
        if (waitMs > 0) {
            wake.wait_for(lock, std::chrono::duration<double, std::milli>(waitMs));
            continue;  // re-read the schedule: it may have changed while waiting
        }
        // Produce locks the mutex itself, and the program must be able to take frames while the
        // next one is being filled.
        lock.unlock();
        Produce();
        lock.lock();
    }
}

// The outer mutex keeps two callers from producing at once and so keeps frames in order. It is
// taken before the state mutex and must stay that way round, or two threads could block each
// other.
void SimSensor::Produce()
{
    std::lock_guard<std::mutex> producing(produceMutex);
    // Read once for the whole round: a frame that falls due while another is being filled waits
    // for the next call.
    double now = SensorMs();
    // At most one round of the due frames per call, so that a late producer catches up instead of piling up.
    for (int i = 0; i < 8 && ProduceOne(now); ++i) {
    }
}

// The caller holds the mutex. The motor runs on the steady clock and not on the sensor's clock, so
// it moves in real time even when the sensor's clock is manual. Moving from 0 to 27 degrees takes
// 500 ms, and after 250 ms the result is 0 + 27 * 0.5 = 13.5.
float SimSensor::TiltDegreesLocked() const
{
    // Covers a move of no distance as well, which would otherwise divide by zero below.
    if (motor.durationMs <= 0) return motor.to;
    double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - motor.start).count();
    if (elapsed >= motor.durationMs) return motor.to;
    return motor.from + (motor.to - motor.from) * static_cast<float>(elapsed / motor.durationMs);
}

float SimSensor::TiltDegrees() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return TiltDegreesLocked();
}

// Finds what happens next without consuming it. Returns false, with the due time unset, when no
// open stream has a frame coming and no end is pending. An empty kind together with the end mark
// means that the source runs out before any further frame.
bool SimSensor::EarliestLocked(double* dueMs, std::optional<StreamKind>* kind, bool* end) const
{
    *kind = std::nullopt;
    *end = false;
    auto consider = [&](bool open, StreamKind k) {
        if (!open) return;
        const std::optional<double> next = source->NextDueMs(k);
        if (next && (!*kind || *next < *dueMs)) {
            *dueMs = *next;
            *kind = k;
        }
    };
    // The comparison is strict, so the order of these calls settles ties: skeleton, then depth,
    // then colour. The end must be strictly earlier than the frames to win. If depth, colour and
    // the end are all due at 100, depth goes first, then colour, and the end comes last.
    consider(skeleton.enabled, StreamKind::Skeleton);
    consider(depth.open, StreamKind::Depth);
    consider(color.open, StreamKind::Color);
    // Reported once; without this mark the same end would be found again on each pass until the
    // sensor is initialised anew.
    if (!sourceEnded) {
        if (const std::optional<double> endMs = source->EndMs(); endMs && (!*kind || *endMs < *dueMs)) {
            *dueMs = *endMs;
            *kind = std::nullopt;
            *end = true;
        }
    }
    return *kind || *end;
}

// Returns true when a frame was consumed and another may be due, false when the round is over.
// Claiming and delivering hold the mutex, while sizing and filling run without it.
bool SimSensor::ProduceOne(double now)
{
    Job job;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!connected || !initialised || status != kStatusReady) return false;
        if (!ClaimLocked(now, job)) return false;
        if (job.end) {
            // The source has run out: the sensor leaves as an unpowered one would. Frames still waiting stay there
            // for the program to take.
            sourceEnded = true;
            status = kStatusNotPowered;
        } else if (job.stream && !job.slot) {
            return true;  // the program holds every buffer: this frame is dropped
        }
    }
    // The status is posted after the mutex is released, so whoever receives it is not called with
    // the sensor locked.
    if (job.end) {
        reports->PostStatus(id, kStatusNotPowered);
        return false;
    }
    const FrameBuffers buffers = SizeBuffers(job);
    Deliver(job, source->Fill(job.request, buffers));
    return true;
}

// The caller holds the mutex. Format, flags, tilt and generation are copied into the job, so later
// changes by the program apply to later frames; the camera settings are passed by pointer instead.
bool SimSensor::ClaimLocked(double now, Job& job)
{
    double due = 0;
    std::optional<StreamKind> kind;
    if (!EarliestLocked(&due, &kind, &job.end) || due > now) return false;
    if (job.end) return true;
    FrameRequest& request = job.request;
    request.kind = *kind;
    request.emitterOff = emitterOff;
    request.tiltDegrees = TiltDegreesLocked();
    request.camera = &camera;
    if (*kind == StreamKind::Skeleton) {
        job.generation = skeleton.generation;
        request.trackingFlags = skeleton.flags;
        request.chosen[0] = skeleton.chosen[0];
        request.chosen[1] = skeleton.chosen[1];
    } else {
        job.stream = *kind == StreamKind::Color ? &color : &depth;
        job.generation = job.stream->generation;
        request.format = job.stream->format;
        request.streamFlags = job.stream->flags;
        // Player indices need both the matching image type and the granted flag.
        request.players = request.format.type == kImageDepthAndPlayerIndex && (flags & kInitUseDepthAndPlayerIndex) != 0;
    }
    // Taken before a slot is looked for, so a frame for which no slot is free still uses up its
    // ticket. The program then sees a gap and not a delayed frame.
    request.ticket = source->Take(*kind, now);
    if (job.stream) ClaimSlotLocked(job);
    return true;
}

// ClaimLocked does not use the result; ProduceOne recognises a failure by the job's empty slot.
bool SimSensor::ClaimSlotLocked(Job& job)
{
    ImageStream* stream = job.stream;
    for (auto& candidate : stream->slots) {
        if (candidate->Reusable()) {
            job.slot = candidate.get();
            break;
        }
    }
    // Slots are made on demand. With 2 buffers none is added once there are 6, so a program that
    // never releases frames ends up with dropped frames and not with growing memory.
    if (!job.slot && stream->slots.size() < stream->buffers + kSpareSlots) {
        auto added = std::make_unique<Slot>();
        // Created empty, because the real size is set by SizeBuffers outside the lock.
        added->image = Reference<Texture>::Adopt(new Texture(0, 0));
        if (stream->kind == StreamKind::Depth) added->extended = Reference<Texture>::Adopt(new Texture(0, 0));
        // The slot lives on the heap behind a unique_ptr, so this pointer and those in the ready
        // queue stay valid when the vector grows.
        job.slot = added.get();
        stream->slots.push_back(std::move(added));
    }
    if (!job.slot) return false;
    // Reserves the slot for this job: SizeBuffers and the source write to its textures without the
    // lock until Deliver changes the state again.
    job.slot->state = Slot::State::Rendering;
    return true;
}

// On the producing thread: the claimed slot's textures at the size of the format, or the job's skeleton frame.
FrameBuffers SimSensor::SizeBuffers(Job& job)
{
    FrameBuffers buffers;
    // An image job without a slot has already ended in ProduceOne, so an empty slot here means a
    // skeleton job.
    if (!job.slot) {
        buffers.skeleton = &job.skeleton;
        return buffers;
    }
    const ImageFormat& format = job.request.format;
    const std::size_t pixels = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
    // Done for each frame, since a reused slot may still have the size of an earlier format. For
    // 320x240 at 2 bytes per pixel that is 153600 bytes with a pitch of 640.
    job.slot->image->Resize(pixels * static_cast<std::size_t>(format.bytesPerPixel), format.width * format.bytesPerPixel);
    buffers.image = job.slot->image->Bytes();
    if (job.slot->extended) {
        job.slot->extended->Resize(pixels * sizeof(DepthPixel), format.width * static_cast<std::int32_t>(sizeof(DepthPixel)));
        buffers.extended = reinterpret_cast<DepthPixel*>(job.slot->extended->Bytes());
    }
    return buffers;
}

// Decides under the lock whether the finished frame is still wanted. The stream may have been
// closed, reopened or sought while the source was filling it.
void SimSensor::Deliver(Job& job, bool filled)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!job.stream) {
        if (filled && skeleton.enabled && skeleton.generation == job.generation) {
            // At most two skeleton frames wait. A third pushes out the oldest, so a slow program
            // gets recent frames.
            if (skeleton.ready.size() >= 2) skeleton.ready.pop_front();
            skeleton.ready.push_back(job.skeleton);
            if (skeleton.event) SetEventHandle(skeleton.event);
            delivered.notify_all();
        }
        return;
    }
    ImageStream* stream = job.stream;
    Slot* slot = job.slot;
    // The slot must be freed on this path too; left in the rendering state it would stay claimed
    // for good.
    if (!filled || !stream->open || stream->generation != job.generation) {
        slot->state = Slot::State::Free;
        return;
    }
    const FrameRequest& request = job.request;
    ImageFrame& record = slot->record;
    record = {};
    record.timeStamp = request.ticket.timeStamp;
    record.frameNumber = request.ticket.frameNumber;
    record.imageType = request.format.type;
    record.resolution = request.format.resolution;
    // A plain pointer: the slot keeps the texture alive. ReleaseImageFrame and
    // GetExtendedDepthTexture later use the same pointer to find the slot again.
    record.texture = slot->image.Get();
    record.frameFlags = request.streamFlags;
    record.viewArea = {0, 0, 0};
    slot->nearMode = (request.streamFlags & kStreamFlagNearMode) != 0;
    slot->state = Slot::State::Ready;
    // Drops the oldest waiting frame to make room. With 2 buffers and frames 5 and 6 waiting, the
    // arrival of 7 frees 5 and leaves 6 and 7.
    if (stream->ready.size() >= stream->buffers) {
        stream->ready.front()->state = Slot::State::Free;
        stream->ready.pop_front();
    }
    stream->ready.push_back(slot);
    if (stream->event) SetEventHandle(stream->event);
    delivered.notify_all();
}

// A handle is the address of one of the two streams. It is compared and never dereferenced, so an
// unknown or null handle just yields null.
SimSensor::ImageStream* SimSensor::StreamOf(StreamHandle handle)
{
    if (handle == static_cast<StreamHandle>(&color)) return &color;
    if (handle == static_cast<StreamHandle>(&depth)) return &depth;
    return nullptr;
}

// All checks come before any change, so a refused call leaves a stream that is already open as it
// was.
ResultCode SimSensor::OpenImageStream(std::int32_t imageType, std::int32_t resolution, std::uint32_t frameFlags,
                                      std::uint32_t bufferCount, EventHandle frameEvent, StreamHandle* handle)
{
    if (!handle) return kPointer;
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised) return kFeatureNotInitialised;
    const ImageFormat* format = FindImageFormat(imageType, resolution);
    if (!format) return kInvalidArgument;
    const bool depthKind = IsDepthType(imageType);
    if (!source->Offers(depthKind ? StreamKind::Depth : StreamKind::Color, *format)) return kInvalidArgument;
    // Plain depth is satisfied by either depth flag, while the player index type needs its own.
    std::uint32_t needed = depthKind ? (imageType == kImageDepthAndPlayerIndex ? kInitUseDepthAndPlayerIndex
                                                                              : (kInitUseDepth | kInitUseDepthAndPlayerIndex))
                                     : kInitUseColor;
    if ((flags & needed) == 0) return kFeatureNotInitialised;
    if (options.openFails) return kFail;

    ImageStream& stream = depthKind ? depth : color;
    // Opening again replaces the stream: frames of the old format still queued are dropped, and one being rendered
    // is thrown away when it is done (the generation no longer matches).
    // The previous event is not touched: the program may have closed it when it handed over a new one.
    ++stream.generation;
    for (Slot* slot : stream.ready) slot->state = Slot::State::Free;
    stream.ready.clear();
    stream.open = true;
    stream.format = *format;
    stream.flags = frameFlags;
    // 0 stands for the default of 2; other counts are capped, so 1 stays 1 and 9 becomes 4.
    stream.buffers = bufferCount == 0 ? 2 : std::min<std::size_t>(bufferCount, kMaxBuffers);
    stream.event = frameEvent;
    // The program may hand over an event that is already set, which would announce a frame before
    // there is one.
    if (stream.event) ResetEventHandle(stream.event);
    source->Open(stream.kind, format, SensorMs());
    *handle = static_cast<StreamHandle>(&stream);
    wake.notify_all();
    return kOk;
}

// Takes effect with the next frame claimed. Frames already waiting or being filled keep the flags
// copied at their claim.
ResultCode SimSensor::SetImageStreamFlags(StreamHandle handle, std::uint32_t frameFlags)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    ImageStream* stream = StreamOf(handle);
    if (!stream) return kInvalidArgument;
    if (!stream->open) return kStreamNotOpen;
    stream->flags = frameFlags;
    return kOk;
}

// Takes the oldest waiting frame. The slot then belongs to the program until ReleaseImageFrame
// gives it back.
ResultCode SimSensor::GetNextImageFrame(StreamHandle handle, std::uint32_t waitMs, ImageFrame* frame)
{
    if (!frame) return kPointer;
    std::unique_lock<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    ImageStream* stream = StreamOf(handle);
    if (!stream) return kInvalidArgument;
    if (!stream->open) return kStreamNotOpen;
    // With a manual clock the call does not wait, since no producer thread exists that could
    // deliver a frame meanwhile.
    if (stream->ready.empty() && waitMs > 0 && !clock->Manual()) {
        std::uint64_t generation = stream->generation;
        // An infinite wait is cut to 3600000 ms, one hour, after which the call returns
        // kNoFrameReady. A raised generation ends the wait too, so reopening or seeking can also
        // lead to that result before the time is up.
        delivered.wait_for(lock, std::chrono::milliseconds(waitMs == platform::kInfinite ? 3600000u : waitMs), [&] {
            return !connected || !stream->open || stream->generation != generation || !stream->ready.empty();
        });
        if (ResultCode r = CheckConnected(); Failed(r)) return r;
        if (!stream->open) return kStreamNotOpen;
    }
    if (stream->ready.empty()) return kNoFrameReady;
    Slot* slot = stream->ready.front();
    stream->ready.pop_front();
    slot->state = Slot::State::Taken;
    *frame = slot->record;
    // The event stays set while further frames wait, so a program woken once can still see that
    // there is more to take.
    if (stream->ready.empty() && stream->event) ResetEventHandle(stream->event);
    return kOk;
}

ResultCode SimSensor::ReleaseImageFrame(StreamHandle handle, const ImageFrame* frame)
{
    if (!frame) return kPointer;
    std::lock_guard<std::mutex> lock(mutex);
    // Allowed after a disconnection too, so that the program can give back what it holds.
    ImageStream* stream = StreamOf(handle);
    if (!stream) return kInvalidArgument;
    for (auto& slot : stream->slots) {
        // Just taken slots match, so releasing the same frame twice gives kInvalidArgument the
        // second time. The cast brings both sides to the same base type before the addresses are
        // compared.
        if (slot->state == Slot::State::Taken && static_cast<FrameTexture*>(slot->image.Get()) == frame->texture) {
            slot->state = Slot::State::Free;
            return kOk;
        }
    }
    return kInvalidArgument;
}

// Works on a frame the program currently holds; after its release the slot no longer matches. The
// texture is passed on through Share and Detach, so the caller receives a reference of its own
// besides the slot's.
ResultCode SimSensor::GetExtendedDepthTexture(StreamHandle handle, const ImageFrame* frame, std::int32_t* nearMode,
                                              FrameTexture** texture)
{
    if (!frame || !nearMode || !texture) return kPointer;
    *texture = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    ImageStream* stream = StreamOf(handle);
    if (!stream || stream->kind != StreamKind::Depth) return kInvalidArgument;
    for (auto& slot : stream->slots) {
        if (slot->state == Slot::State::Taken && static_cast<FrameTexture*>(slot->image.Get()) == frame->texture) {
            *texture = slot->extended.Share().Detach();
            *nearMode = slot->nearMode ? 1 : 0;
            return kOk;
        }
    }
    return kInvalidArgument;
}

// Blocks for the time of the move. The wait releases the mutex, so frames and other calls go on
// meanwhile.
ResultCode SimSensor::SetElevationAngle(std::int32_t degrees)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised) return kFeatureNotInitialised;
    if (degrees < -kElevationLimit || degrees > kElevationLimit) return kInvalidArgument;
    // Frames taken at a fixed tilt keep it, whatever the motor is asked.
    if (motor.fixed) return kOk;
    // Starts from where the motor is now, even in the middle of a move. Called at 13.5 degrees
    // with a target of 0, the new move takes 13.5 / 54 * 1000 = 250 ms.
    float from = TiltDegreesLocked();
    motor.from = from;
    motor.to = static_cast<float>(degrees);
    motor.start = std::chrono::steady_clock::now();
    motor.durationMs = std::fabs(motor.to - from) / kMotorDegreesPerSecond * 1000.0;
    // The call returns when the motor has arrived (or the sensor goes away meanwhile).
    auto until = motor.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double, std::milli>(motor.durationMs));
    std::uint32_t session = ++motorSession;
    motorStop.wait_until(lock, until, [&] { return !connected || !initialised || motorSession != session; });
    // The wait also ends on Shutdown, but that counts as success because the sensor is still
    // there.
    if (!connected) return kDeviceNotConnected;
    return kOk;
}

ResultCode SimSensor::GetElevationAngle(std::int32_t* degrees)
{
    if (!degrees) return kPointer;
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised) return kFeatureNotInitialised;
    *degrees = static_cast<std::int32_t>(std::lround(TiltDegreesLocked()));
    return kOk;
}

// Calling it again restarts tracking: waiting frames go, and the raised generation discards one
// being made. The previous event is left alone, as in OpenImageStream.
ResultCode SimSensor::EnableSkeletonTracking(EventHandle frameEvent, std::uint32_t trackingFlags)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised || (flags & kInitUseSkeleton) == 0) return kFeatureNotInitialised;
    ++skeleton.generation;
    skeleton.ready.clear();
    skeleton.enabled = true;
    skeleton.flags = trackingFlags;
    skeleton.event = frameEvent;
    if (skeleton.event) ResetEventHandle(skeleton.event);
    // Skeleton frames have no image format, hence the null.
    source->Open(StreamKind::Skeleton, nullptr, SensorMs());
    wake.notify_all();
    return kOk;
}

ResultCode SimSensor::DisableSkeletonTracking()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised || (flags & kInitUseSkeleton) == 0) return kFeatureNotInitialised;
    skeleton.enabled = false;
    ++skeleton.generation;
    skeleton.ready.clear();
    // Nothing more will come: the event must not keep the program's event thread busy, and it is not touched
    // again (the program may close it now).
    if (skeleton.event) ResetEventHandle(skeleton.event);
    skeleton.event = nullptr;
    return kOk;
}

// Both ids are copied, so the array need not outlive the call. They go into the requests of frames
// claimed from now on.
ResultCode SimSensor::SetTrackedSkeletons(const std::uint32_t trackingIds[2])
{
    if (!trackingIds) return kPointer;
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!skeleton.enabled) return kSkeletonTrackingDisabled;
    // Remembered in any mode; used only while the program chooses the tracked skeletons.
    skeleton.chosen[0] = trackingIds[0];
    skeleton.chosen[1] = trackingIds[1];
    return kOk;
}

// Same waiting rules as GetNextImageFrame, but the frame is copied out whole, so there is nothing
// to release afterwards.
ResultCode SimSensor::GetNextSkeletonFrame(std::uint32_t waitMs, SkeletonFrame* frame)
{
    if (!frame) return kPointer;
    std::unique_lock<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!skeleton.enabled) return kSkeletonTrackingDisabled;
    if (skeleton.ready.empty() && waitMs > 0 && !clock->Manual()) {
        std::uint64_t generation = skeleton.generation;
        delivered.wait_for(lock, std::chrono::milliseconds(waitMs == platform::kInfinite ? 3600000u : waitMs), [&] {
            return !connected || !skeleton.enabled || skeleton.generation != generation || !skeleton.ready.empty();
        });
        if (ResultCode r = CheckConnected(); Failed(r)) return r;
        if (!skeleton.enabled) return kSkeletonTrackingDisabled;
    }
    if (skeleton.ready.empty()) return kNoFrameReady;
    *frame = skeleton.ready.front();
    skeleton.ready.pop_front();
    if (skeleton.ready.empty() && skeleton.event) ResetEventHandle(skeleton.event);
    return kOk;
}

// Smooths the caller's frame in place. Null parameters select the defaults. It needs a connected
// sensor but not an initialised one, and the smoothing runs without the mutex.
ResultCode SimSensor::SmoothSkeletonFrame(SkeletonFrame* frame, const SmoothParameters* parameters)
{
    if (!frame) return kPointer;
    SmoothParameters p = parameters ? *parameters : kDefaultSmoothing;
    auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
    // Written as negated comparisons so that NaN, which fails each comparison, is refused along
    // with negative values.
    if (!unit(p.smoothing) || !unit(p.correction) || !(p.prediction >= 0.0f) || !(p.jitterRadius >= 0.0f) ||
        !(p.maxDeviationRadius >= 0.0f))
        return kInvalidArgument;
    if (!Connected()) return kDeviceNotConnected;
    source->Smooth(*frame, p);
    return kOk;
}

// The output is null on every failure after the first check. A sensor without audio gives
// kNoInterface, one initialised without the audio flag kFeatureNotInitialised. The parameter hides
// the member of the same name, so the frame source cannot be reached by that name here.
ResultCode SimSensor::GetAudioSource(AudioSource** source)
{
    if (!source) return kPointer;
    *source = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ResultCode r = CheckConnected(); Failed(r)) return r;
        if (!options.audio) return kNoInterface;
        if (!initialised || (flags & kInitUseAudio) == 0) return kFeatureNotInitialised;
    }
    *source = new AudioSourceImpl(this);
    return kOk;
}

// The inner block releases the mutex before the object is made. The caller owns the one reference
// it starts with.
ResultCode SimSensor::GetColorCameraSettings(CameraSettings** settings)
{
    if (!settings) return kPointer;
    *settings = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ResultCode r = CheckConnected(); Failed(r)) return r;
        if (!options.cameraSettings) return kNoInterface;
        if (!initialised || (flags & kInitUseColor) == 0) return kFeatureNotInitialised;
    }
    *settings = new CameraSettingsImpl(this);
    return kOk;
}

// Any value but 0 switches the emitter off, starting with the next frame claimed.
ResultCode SimSensor::SetForceInfraredEmitterOff(std::int32_t off)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised) return kFeatureNotInitialised;
    // A sensor initialised with the warning cannot switch its emitter.
    if (options.initialise == kInitialisedWithoutEmitterControl) return kFail;
    emitterOff = off != 0;
    return kOk;
}

ResultCode SimSensor::GetAccelerometerReading(Vector4* reading)
{
    if (!reading) return kPointer;
    std::lock_guard<std::mutex> lock(mutex);
    if (ResultCode r = CheckConnected(); Failed(r)) return r;
    if (!initialised) return kFeatureNotInitialised;
    // Gravity in the sensor's frame: one g down, turned by the tilt, with a little noise of the measurement.
    Tilt tilt = Tilt::FromDegrees(TiltDegreesLocked());
    Vec3 gravity = tilt.ToCamera({0, -1, 0});
    // Counts the readings, so that the noise differs from one to the next while depending just on
    // the seed, the reading's number and the axis.
    auto sample = static_cast<std::uint32_t>(++accelerometerReads);
    // Centres the hash value on zero and scales it down: 0.5 adds nothing and 0.75 adds 0.0025.
    auto noise = [&](std::uint32_t axis) { return (HashUnit(options.seed, sample, axis) - 0.5f) * 0.01f; };
    *reading = {gravity.x + noise(1), gravity.y + noise(2), gravity.z + noise(3), 0.0f};
    return kOk;
}

}  // namespace simulated
