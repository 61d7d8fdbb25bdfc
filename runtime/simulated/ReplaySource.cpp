#include "runtime/simulated/ReplaySource.h"

#include <cstring>
#include <utility>

namespace simulated {

using namespace runtime;

namespace {

// The streams are opened just after the sensor is initialised; the run's first frames wait for them.
constexpr double kLeadMs = 100.0;
// A producer later than this delays the rest of the replay instead: a replay slows down rather than leave frames
// out, and never hands over more frames of a stream at once than the program's two buffers hold.
constexpr double kLateMs = 40.0;

}  // namespace

ReplaySource::ReplaySource(std::shared_ptr<const ReplayRun> replayed, double speed, bool loop,
                           std::unique_ptr<SensorNotes> sensorNotes)
    : run(std::move(replayed)), notes(std::move(sensorNotes)), clock(run->SpanMs(), speed, loop), reader(run->Recorded())
{
}

void ReplaySource::Start(double sensorMs) { clock.Start(sensorMs + kLeadMs); }

bool ReplaySource::Offers(StreamKind kind, const ImageFormat& format)
{
    if (run->Offers(format.type, format.resolution)) return true;
    notes->Once(kind == StreamKind::Depth ? kDepthFormat : kColorFormat,
                std::string(kind == StreamKind::Depth ? "Depth" : "Color") + " was recorded at " + run->Held(kind) +
                    ": other formats are not replayed");
    return false;
}

void ReplaySource::Open(StreamKind kind, const ImageFormat* format, double sensorMs)
{
    Place& place = places[static_cast<int>(kind)];
    place.resolution = format ? format->resolution : kAnyResolution;
    place.cursor = run->Seek(kind, clock.PlaceAt(sensorMs), clock.Loops(), place.resolution);
}

std::optional<double> ReplaySource::NextDueMs(StreamKind kind) const
{
    const ReplayCursor& cursor = places[static_cast<int>(kind)].cursor;
    if (cursor.done) return std::nullopt;
    return clock.DueMs(cursor.pass, run->Frames(kind)[cursor.next].atMs);
}

std::optional<double> ReplaySource::EndMs() const { return clock.EndMs(); }

FrameTicket ReplaySource::Take(StreamKind kind, double nowMs)
{
    Place& place = places[static_cast<int>(kind)];
    const double late = nowMs - *NextDueMs(kind);
    if (late > kLateMs) clock.Delay(late);
    const ReplayFrame& frame = run->Frames(kind)[place.cursor.next];
    FrameTicket ticket;
    ticket.dueMs = *NextDueMs(kind);
    ticket.frameNumber = frame.frameNumber;
    ticket.timeStamp = frame.timeStamp;
    ticket.item = frame.item;
    NoteResolutionChange(kind, place);
    run->Advance(kind, place.cursor, clock.Loops(), place.resolution);
    return ticket;
}

// Once the run changes resolution after the frame at the cursor: the user learns why those frames do not come.
void ReplaySource::NoteResolutionChange(StreamKind kind, const Place& place)
{
    const std::vector<ReplayFrame>& frames = run->Frames(kind);
    const std::size_t after = place.cursor.next + 1;
    if (place.resolution == kAnyResolution || after >= frames.size() || frames[after].resolution == place.resolution) return;
    const Size size = ResolutionSize(frames[after].resolution);
    notes->Once(kind == StreamKind::Color ? kColorResolutionChange : kDepthResolutionChange,
                std::string(KindLabel(kind)) + " changes to " + std::to_string(size.width) + " x " +
                    std::to_string(size.height) + " at frame " + std::to_string(frames[after].frameNumber) +
                    ": those frames are replayed only when that resolution is chosen");
}

bool ReplaySource::Fill(const FrameRequest& request, const FrameBuffers& out)
{
    std::string error;
    bool read = false;
    if (request.kind == StreamKind::Skeleton) {
        std::uint8_t positions[kSkeletonRecordSize];
        read = reader.ReadPositions(request.ticket.item, positions, &error);
        if (read) {
            BuildReplaySkeletonFrame(positions, request.ticket.frameNumber, request.ticket.timeStamp,
                                     request.trackingFlags, request.chosen, run->RecordedNearRange(),
                                     run->RecordedSeated(), *out.skeleton);
        }
    } else {
        read = ReadPicture(request, out, &error);
    }
    if (!read) {
        const Topic topic = request.kind == StreamKind::Skeleton ? kSkeletonRead
                            : request.kind == StreamKind::Color  ? kColorRead
                                                                 : kDepthRead;
        notes->Once(topic, std::string(KindLabel(request.kind)) + ": " + error + "; frames that cannot be read are left out");
    }
    return read;
}

bool ReplaySource::ReadPicture(const FrameRequest& request, const FrameBuffers& out, std::string* error)
{
    const ImageFormat& format = request.format;
    const std::size_t pixels = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
    if (request.kind == StreamKind::Depth) {
        depthScratch.resize(pixels);
        if (!reader.ReadDepthValues(request.ticket.item, depthScratch.data(), error)) return false;
        PackReplayDepth(depthScratch.data(), pixels, reinterpret_cast<std::uint16_t*>(out.image), out.extended);
        return true;
    }
    if (format.bytesPerPixel == 4) return reader.ReadPicture(FrameKind::Color, request.ticket.item, out.image, error);
    scratch.resize(pixels * 4);
    if (!reader.ReadPicture(FrameKind::Color, request.ticket.item, scratch.data(), error)) return false;
    EncodeColorFrame(scratch.data(), format.width, format.height, format.type, out.image);
    return true;
}

// Recorded positions were smoothed when they were recorded: smoothing them again would move them.
void ReplaySource::Smooth(SkeletonFrame&, const SmoothParameters&) {}

void ReplaySource::Hear(double, float, double* angle, double* confidence)
{
    *angle = 0;
    *confidence = 0;
}

void ReplaySource::Listen(std::uint64_t, std::int16_t* out, std::size_t count)
{
    std::memset(out, 0, count * sizeof out[0]);
}

std::optional<float> ReplaySource::FixedTilt() const { return run->TiltDegrees(); }

}  // namespace simulated
