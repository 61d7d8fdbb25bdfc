// A simulated sensor that replays a recorded run: the schedule of its recorded frames, and the frames read from the
// run's files. Threads as in SimulatedSensor.h: the *Locked functions run with the sensor's mutex held, ReadRecorded
// on the producing thread outside it.
#include "runtime/simulated/SimulatedSensor.h"

namespace simulated {

using namespace runtime;

namespace {

// The streams are opened just after the sensor is initialised; the run's first frames wait for them.
constexpr double kReplayLeadMs = 100.0;
// A producer later than this moves the rest of the replay instead: a replay slows down rather than leave frames
// out, and never hands over more frames of a stream at once than the program's two buffers hold.
constexpr double kReplayLateMs = 40.0;

// Supplies the stream name that starts a notice's text; the default branch means depth.
const char* Label(ReplayKind kind)
{
    switch (kind) {
    case ReplayKind::Skeleton: return "Skel";
    case ReplayKind::Color: return "Color";
    default: return "Depth";
    }
}

}  // namespace

// Kinds other than colour and depth map to Skeleton, None and ReplayEnd included, so a caller has
// to have sorted those two out beforehand.
ReplayKind SimSensor::ReplayKindOf(Job::Kind kind)
{
    switch (kind) {
    case Job::Kind::Color: return ReplayKind::Color;
    case Job::Kind::Depth: return ReplayKind::Depth;
    default: return ReplayKind::Skeleton;
    }
}

// Times here are sensor milliseconds, while the run's own times are divided by the replay speed.
// With a span of 10000 at speed 2, the end lies 100 + 5000 = 5100 ms after this call. It reads
// `replay` unchecked, so the sensor must have a run.
void SimSensor::StartReplayLocked()
{
    replayStartMs = SensorMs() + kReplayLeadMs;
    replayEndMs = replayStartMs + replay->SpanMs() / options.replaySpeed;
    replayEnded = false;
}

// Follows replayStartMs, so moving that one value moves the due times worked out afterwards; those
// already stored in nextDueMs have to be moved separately.
double SimSensor::ReplayDueLocked(ReplayKind kind, const ReplayCursor& cursor) const
{
    return replayStartMs + replay->DueMs(kind, cursor) / options.replaySpeed;
}

// The inverse of ReplayDueLocked: with replayStartMs 1100, speed 2 and the clock at 1600, the
// search starts at recorded time 1000. During the lead time the recorded time is negative.
ReplayCursor SimSensor::SeekReplayLocked(ReplayKind kind, std::int32_t resolution) const
{
    const double recordedMs = (SensorMs() - replayStartMs) * options.replaySpeed;
    return replay->Seek(kind, recordedMs, options.replayLoop, resolution);
}

// Fills the job with the recorded frame under the stream's cursor, then moves the cursor and
// schedules the next one. The cursor must not be done, because it indexes the run's frames without
// a check.
void SimSensor::ClaimReplayLocked(double now, Job& job)
{
    const bool skeletonKind = job.kind == Job::Kind::Skeleton;
    const ReplayKind kind = ReplayKindOf(job.kind);
    ReplayCursor& cursor = skeletonKind ? skeleton.cursor : job.stream->cursor;
    // A reference into the stream, so the shift below also changes it.
    double& next = skeletonKind ? skeleton.nextDueMs : job.stream->nextDueMs;
    const double late = now - next;
    if (late > kReplayLateMs) {
        // Start, end and the three due times move by the same amount, which keeps the streams in
        // step with one another. A frame due at 500 and claimed at 560 is 60 late: its due time
        // becomes 560, and everything after it comes 60 ms later too. A delay of exactly 40 moves
        // nothing.
        replayStartMs += late;
        replayEndMs += late;
        for (double* due : {&skeleton.nextDueMs, &color.nextDueMs, &depth.nextDueMs}) *due += late;
    }
    job.frameMs = next;
    const std::vector<ReplayFrame>& frames = replay->Frames(kind);
    const ReplayFrame& frame = frames[cursor.next];
    job.frameNumber = frame.frameNumber;
    job.timeStamp = frame.timeStamp;
    job.recorded = frame.item;
    // Skeleton frames have no picture size, so they skip the resolution check and advance without
    // a filter.
    const std::int32_t resolution = skeletonKind ? kAnyResolution : job.format.resolution;
    if (cursor.next + 1 < frames.size() && resolution != kAnyResolution && frames[cursor.next + 1].resolution != resolution) {
        const Size size = ResolutionSize(frames[cursor.next + 1].resolution);
        NoticeOnce(kind == ReplayKind::Color ? kNoticeColorResolutionChange : kNoticeDepthResolutionChange,
                   std::string(Label(kind)) + " changes to " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + " at frame " + std::to_string(frames[cursor.next + 1].frameNumber) +
                       ": those frames are replayed only when that resolution is chosen");
    }
    replay->Advance(kind, cursor, options.replayLoop, resolution);
    // Worked out after any shift, so it already includes the delay. A finished cursor leaves the
    // old due time in place; cursor.done is what tells that nothing follows.
    if (!cursor.done) next = ReplayDueLocked(kind, cursor);
}

// Works from the job's own copy of the format and fills its slot or skeleton, using scratch
// buffers that belong to the producing thread. False means the frame could not be read and its
// contents must not be delivered.
bool SimSensor::ReadRecorded(Job& job)
{
    std::string error;
    const ReplayKind kind = ReplayKindOf(job.kind);
    bool read = false;
    if (kind == ReplayKind::Skeleton) {
        std::uint8_t positions[kSkeletonRecordSize];
        read = reader->ReadPositions(job.recorded, positions, &error);
        if (read) {
            BuildReplaySkeletonFrame(positions, job.frameNumber, job.timeStamp, job.trackingFlags, job.chosen,
                                     replay->RecordedNearRange(), replay->RecordedSeated(), job.skeleton);
        }
    } else {
        const ImageFormat& format = job.format;
        const std::size_t pixels = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
        Texture* image = job.slot->image;
        // Resizing can move the bytes, so the pointer is fetched only afterwards. A 640 x 480
        // picture at 4 bytes per pixel takes 1228800 bytes with a pitch of 2560.
        image->Resize(pixels * static_cast<std::size_t>(format.bytesPerPixel), format.width * format.bytesPerPixel);
        if (kind == ReplayKind::Depth) {
            // Depth is read once and packed into both textures, so the plain and the extended
            // pixels come from the same values.
            depthScratch.resize(pixels);
            read = reader->ReadDepthValues(job.recorded, depthScratch.data(), &error);
            Texture* extended = job.slot->extended;
            extended->Resize(pixels * sizeof(DepthPixel), format.width * static_cast<std::int32_t>(sizeof(DepthPixel)));
            if (read) {
                PackReplayDepth(depthScratch.data(), pixels, reinterpret_cast<std::uint16_t*>(image->Bytes()),
                                reinterpret_cast<DepthPixel*>(extended->Bytes()));
            }
        } else if (format.bytesPerPixel == 4) {
            read = reader->ReadPicture(FrameKind::Color, job.recorded, image->Bytes(), &error);
        } else {
            // Pictures are read with 4 bytes per pixel, so other colour formats go through a
            // scratch picture and are encoded from there.
            scratch.resize(pixels * 4);
            read = reader->ReadPicture(FrameKind::Color, job.recorded, scratch.data(), &error);
            if (read) EncodeColorFrame(scratch.data(), format.width, format.height, format.type, image->Bytes());
        }
    }
    if (!read) {
        NoticeOnce(kind == ReplayKind::Skeleton ? kNoticeSkeletonRead
                   : kind == ReplayKind::Color  ? kNoticeColorRead
                                                : kNoticeDepthRead,
                   std::string(Label(kind)) + ": " + error + "; frames that cannot be read are left out");
    }
    return read;
}

// Runs both with the sensor's mutex held and without it, so the bits are atomic. fetch_or returns
// the earlier bits, and only the call that first sets a bit posts: topic 4 uses bit 16, and later
// texts on that topic are dropped even when they differ.
void SimSensor::NoticeOnce(Notice topic, const std::string& text)
{
    const std::uint32_t bit = 1u << static_cast<int>(topic);
    if (noticed.fetch_or(bit) & bit) return;
    reports->PostNotice(id, text);
}

}  // namespace simulated
