/*
 * Serves frames and sound from an animated scene. Open places a stream on a grid of whole periods,
 * Take hands out the next due moment as a ticket and moves the schedule on, and Fill draws the
 * scene as it is at the ticket's moment, not at the time of drawing. Streams due at the same
 * moment share one cached pose, so their pictures agree. Sound bypasses that cache and reads the
 * scene directly.
 */
#include "runtime/simulated/SceneSource.h"

#include "runtime/simulated/CameraSettings.h"
#include "runtime/simulated/SceneSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simulated {

using namespace runtime;

namespace {

constexpr double kSkeletonPeriodMs = 1000.0 / kSkeletonFramesPerSecond;

// Gives a grid point strictly later than the moment: with a period of 40 ms, 79 gives 80 but 80
// gives 120. Negative times count as zero, so the result is at least one period.
double NextPeriodAfter(double sensorMs, double periodMs)
{
    return (std::floor(std::max(0.0, sensorMs) / periodMs) + 1.0) * periodMs;
}

}  // namespace

SceneSource::SceneSource(std::uint32_t seedValue, int people) : seed(seedValue), scene(seedValue, people) {}

void SceneSource::Start(double) {}

bool SceneSource::Offers(StreamKind, const ImageFormat&) { return true; }

void SceneSource::Open(StreamKind kind, const ImageFormat* format, double sensorMs)
{
    Schedule& schedule = schedules[static_cast<int>(kind)];
    // A stream opened without a picture format runs at the skeleton rate.
    schedule.periodMs = format ? 1000.0 / format->framesPerSecond : kSkeletonPeriodMs;
    schedule.nextDueMs = NextPeriodAfter(sensorMs, schedule.periodMs);
}

std::optional<double> SceneSource::NextDueMs(StreamKind kind) const
{
    return schedules[static_cast<int>(kind)].nextDueMs;
}

// The scene has no last frame, unlike a recording.
std::optional<double> SceneSource::EndMs() const { return std::nullopt; }

FrameTicket SceneSource::Take(StreamKind kind, double nowMs)
{
    Schedule& schedule = schedules[static_cast<int>(kind)];
    // A producer that fell behind skips to the latest due frame.
    if (nowMs - schedule.nextDueMs > 2 * schedule.periodMs) {
        // With a period of 40 ms, a frame due at 80 and the clock at 205, the lag of 125 exceeds
        // 80, so the due time becomes 200 and the following one 240. A smaller lag is caught up
        // frame by frame.
        schedule.nextDueMs = std::floor(nowMs / schedule.periodMs) * schedule.periodMs;
    }
    FrameTicket ticket;
    ticket.dueMs = schedule.nextDueMs;
    // Numbers rise by one for each ticket, even when due frames were skipped, so a gap shows in
    // the time stamps and not here.
    ticket.frameNumber = ++schedule.frameNumber;
    ticket.timeStamp = static_cast<std::int64_t>(std::llround(ticket.dueMs));
    schedule.nextDueMs += schedule.periodMs;
    return ticket;
}

double SceneSource::SceneSeconds(double sensorMs) { return std::max(0.0, sensorMs) / 1000.0; }

// Recomputes the pose only when the moment changes. The reference points to the shared member, so
// the next call with another moment overwrites what it shows.
const ScenePose& SceneSource::PoseAt(double sensorMs)
{
    // The initial -1 matches no ticket, since due times start at one period or later.
    if (sensorMs != poseMs) {
        scene.PoseAt(SceneSeconds(sensorMs), pose);
        poseMs = sensorMs;
    }
    return pose;
}

bool SceneSource::Fill(const FrameRequest& request, const FrameBuffers& out)
{
    const Tilt tilt = Tilt::FromDegrees(request.tiltDegrees);
    const ScenePose& scenePose = PoseAt(request.ticket.dueMs);
    switch (request.kind) {
    case StreamKind::Skeleton:
        tracker.BuildFrame(scenePose, tilt, request.trackingFlags, request.chosen, seed, request.ticket.timeStamp,
                           request.ticket.frameNumber, *out.skeleton);
        break;
    case StreamKind::Depth: FillDepth(request, scenePose, tilt, out); break;
    case StreamKind::Color: FillColor(request, scenePose, tilt, out.image); break;
    }
    return true;
}

void SceneSource::FillDepth(const FrameRequest& request, const ScenePose& scenePose, const Tilt& tilt,
                            const FrameBuffers& out)
{
    const ImageFormat& format = request.format;
    const std::size_t pixels = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
    if (request.emitterOff) {
        // Without the emitter there is no depth to measure. The packed picture below is still
        // written, from these zeros.
        std::memset(out.extended, 0, pixels * sizeof(DepthPixel));
    } else {
        const bool nearMode = (request.streamFlags & kStreamFlagNearMode) != 0;
        depthRenderer.RenderDepth(scenePose, tilt, format.width, format.height, nearMode ? kNearRange : kDefaultRange,
                                  request.players, out.extended);
    }
    // The packed picture: millimetres shifted left by three, the player index below.
    auto* packed = reinterpret_cast<std::uint16_t*>(out.image);
    // Both depth pictures come from one rendering, so the extended buffer must be filled first and
    // must be there even if just the packed picture is wanted.
    for (std::size_t i = 0; i < pixels; ++i) packed[i] = PackDepth(out.extended[i].depth, out.extended[i].playerIndex);
}

void SceneSource::FillColor(const FrameRequest& request, const ScenePose& scenePose, const Tilt& tilt,
                            std::uint8_t* out)
{
    const ImageFormat& format = request.format;
    // Read before the values: if a setting changes between the two reads, the older number is
    // stored and the next frame builds the table again.
    const std::uint32_t version = request.camera->Version();
    if (version != lookupVersion) {
        lookup = MakeColorLookup(request.camera->Values());
        lookupVersion = version;
    }
    const std::size_t pixels = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
    switch (format.type) {
    case kImageColorInfrared:
        // Infrared has two bytes per pixel, hence the doubled size.
        if (request.emitterOff) std::memset(out, 0, pixels * 2);
        else colorRenderer.RenderInfrared(scenePose, tilt, format.width, format.height, reinterpret_cast<std::uint16_t*>(out));
        break;
    case kImageColorRawBayer:
        colorRenderer.RenderBayer(scenePose, tilt, format.width, format.height, lookup, out);
        break;
    default:
        colorRenderer.RenderColor(scenePose, tilt, format.width, format.height, lookup, out);
        break;
    }
}

void SceneSource::Smooth(SkeletonFrame& frame, const SmoothParameters& parameters)
{
    std::lock_guard<std::mutex> lock(smoothMutex);
    smoother.Smooth(frame, parameters);
}

void SceneSource::Hear(double sensorMs, float tiltDegrees, double* angle, double* confidence)
{
    // A local pose, because the cached one belongs to the producing thread and this call may come
    // from another.
    ScenePose heard;
    scene.PoseAt(SceneSeconds(sensorMs), heard);
    SoundSource(heard, Tilt::FromDegrees(tiltDegrees), angle, confidence);
}

void SceneSource::Listen(std::uint64_t first, std::int16_t* out, std::size_t count)
{
    GenerateAudio(scene, first, out, count);
}

// The scene imposes no tilt; Fill and Hear use the one they are given.
std::optional<float> SceneSource::FixedTilt() const { return std::nullopt; }

}  // namespace simulated
