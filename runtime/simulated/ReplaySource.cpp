/*
 * Plays a recorded run back as a live sensor would deliver it and carries out the transport
 * commands on it. Open sets a stream's cursor, NextDueMs turns the frame at the cursor into a
 * moment of the sensor's clock, Take hands that frame out as a ticket and moves the cursor on, and
 * Fill reads the recording by the ticket. Play, pause, speed and forward steps change only the
 * clock; seeks and backward steps also move all three cursors. The flag stopAtMoment, set by steps
 * and seeks and read by NextDueMs, tells a stop on a timeline frame from a pause at an arbitrary
 * moment.
 */
#include "runtime/simulated/ReplaySource.h"

#include <algorithm>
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
// Far less than any frame interval: "after" a moment.
constexpr double kAfterMs = 1e-3;

// Position converts the run's timeline kind with a plain cast, which holds only while the two
// enumerations agree.
static_assert(static_cast<int>(PlaybackTimeline::Color) == static_cast<int>(StreamKind::Color) &&
                  static_cast<int>(PlaybackTimeline::Depth) == static_cast<int>(StreamKind::Depth),
              "a timeline names its kind as the streams do");

}  // namespace

// The parameter is moved from first, so clock and reader take their values from the member run; it
// must therefore be declared before both of them in the class.
ReplaySource::ReplaySource(std::shared_ptr<const ReplayRun> replayed, double speed, bool loop,
                           std::unique_ptr<SensorNotes> sensorNotes)
    : run(std::move(replayed)), notes(std::move(sensorNotes)), clock(run->SpanMs(), speed, loop), reader(run->Recorded())
{
}

// With Start at 5000 the first frame falls due at 5100. Until then the run's time is negative and
// ShownAt gives -1.
void ReplaySource::Start(double sensorMs) { clock.Start(sensorMs + kLeadMs); }

bool ReplaySource::Offers(StreamKind kind, const ImageFormat& format)
{
    if (run->Offers(format.type, format.resolution)) return true;
    notes->Once(kind == StreamKind::Depth ? kDepthFormat : kColorFormat,
                std::string(kind == StreamKind::Depth ? "Depth" : "Color") + " was recorded at " + run->Held(kind) +
                    ": other formats are not replayed");
    return false;
}

// A null format, as for skeleton frames, takes frames of any resolution.
void ReplaySource::Open(StreamKind kind, const ImageFormat* format, double sensorMs)
{
    Place& place = places[static_cast<int>(kind)];
    place.resolution = format ? format->resolution : kAnyResolution;
    // A stream opened while the replay stands still goes on after the frame shown, which it must not deliver twice.
    const double runMs = clock.RunMsAt(sensorMs) + (clock.Playing() ? 0.0 : kAfterMs);
    place.cursor = run->Seek(kind, clock.Split(runMs), clock.Loops(), place.resolution);
}

std::optional<double> ReplaySource::NextDueMs(StreamKind kind) const
{
    const ReplayCursor& cursor = places[static_cast<int>(kind)].cursor;
    if (cursor.done) return std::nullopt;
    const ReplayFrame& frame = run->Frames(kind)[cursor.next];
    // A step or seek stops exactly on a timeline frame, while the picture taken with it may be
    // stamped slightly later. Half an interval of slack lets it through: stopped at 1000 with a
    // period of 33, a picture at 1010 is still due and one at 1020 is not. The timeline's own kind
    // gets no slack, since its next frame would belong to the next step.
    const double slack = stopAtMoment && kind != run->TimelineKind() ? frame.periodMs / 2 : 0.0;
    return clock.DueMs(cursor.pass, frame.atMs, slack);
}

std::optional<double> ReplaySource::EndMs() const { return clock.EndMs(); }

// Call only when NextDueMs has a value for this kind: the result is used unchecked. A frame due at
// 1000 and taken at 1050 is 50 late, so the whole clock moves by 50 and the other streams stay in
// step with this one.
FrameTicket ReplaySource::Take(StreamKind kind, double nowMs)
{
    Place& place = places[static_cast<int>(kind)];
    const double late = nowMs - *NextDueMs(kind);
    // A replay standing still waits for nothing: its sought frame is late only by the time it took to come.
    if (late > kLateMs && !clock.Stopped(nowMs)) clock.Delay(late);
    const ReplayFrame& frame = run->Frames(kind)[place.cursor.next];
    FrameTicket ticket;
    // Asked again because the delay above may have moved it; in that example the ticket says 1050.
    ticket.dueMs = *NextDueMs(kind);
    ticket.frameNumber = frame.frameNumber;
    ticket.timeStamp = frame.timeStamp;
    ticket.item = frame.item;
    // Must come before Advance, as it compares the frame after the one being taken.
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

// Works from the request alone and leaves clock and cursors untouched, so a frame that cannot be
// read is skipped: Take has already moved past it. The reader and the scratch buffers are shared
// between calls, so two calls must not overlap.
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
    // The recording holds 4 bytes a pixel, so such formats are read straight into the caller's
    // buffer; the others go through scratch and are encoded from there.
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
    // The count is in samples, memset's size in bytes.
    std::memset(out, 0, count * sizeof out[0]);
}

std::optional<float> ReplaySource::FixedTilt() const { return run->TiltDegrees(); }

// Timeline places are numbered on through the passes, so that steps can cross from one pass to
// another: with 100 frames, place 5 of pass 2 is 205. Before the first frame of pass 2 the result
// is 199, and before that of pass 0 it is -1, nothing shown yet.
ReplaySource::TimelineIndex ReplaySource::ShownAt(double sensorMs) const
{
    const auto count = static_cast<TimelineIndex>(run->Timeline().size());
    const double runMs = clock.RunMsAt(sensorMs);
    if (count == 0 || runMs < 0) return -1;
    const ReplayPlace place = clock.Split(runMs);
    const auto pass = static_cast<TimelineIndex>(place.pass);
    if (const std::optional<std::size_t> at = run->TimelineFrameAt(place.atMs)) {
        return pass * count + static_cast<TimelineIndex>(*at);
    }
    // Before the pass's first frame: the last frame of the pass before, if there was one.
    return pass * count - 1;
}

// Takes a place counted from 0, which must be on the timeline, and reports it counted from 1.
PlaybackFrame ReplaySource::InfoOf(std::size_t place) const
{
    const ReplayFrame& frame = run->Timeline()[place];
    PlaybackFrame info;
    info.frame = static_cast<std::uint32_t>(place + 1);
    info.frameNumber = frame.frameNumber;
    info.timeStamp = frame.timeStamp;
    info.timeMs = frame.atMs;
    return info;
}

// Needs a timeline with frames and an index of 0 or more, counted on through the passes as ShownAt
// does.
void ReplaySource::SeekTo(double sensorMs, TimelineIndex index, bool playing)
{
    const StreamKind timeline = run->TimelineKind();
    const auto count = static_cast<TimelineIndex>(run->Timeline().size());
    const auto pass = static_cast<std::uint64_t>(index / count);
    const auto place = static_cast<std::size_t>(index % count);
    const double runMs = clock.RunMs(pass, run->Timeline()[place].atMs);
    clock.JumpTo(sensorMs, runMs, playing);
    stopAtMoment = !playing;
    for (const StreamKind kind : {StreamKind::Skeleton, StreamKind::Color, StreamKind::Depth}) {
        Place& stream = places[static_cast<int>(kind)];
        if (kind == timeline) {
            // The timeline's cursor is set by place rather than searched by time, so the frame
            // asked for is the one delivered even if a neighbour has the same time.
            stream.cursor = run->CursorAt(kind, place, pass, clock.Loops(), stream.resolution);
            continue;
        }
        // Frames recorded in the same moment as the timeline's carry stamps a little before or after it.
        const std::vector<ReplayFrame>& frames = run->Frames(kind);
        // Looks back as far as the slack in NextDueMs looks ahead: for a seek to 1000 with a
        // period of 33, pictures from 983.5 on are taken.
        const double half = frames.empty() ? 0.0 : frames.front().periodMs / 2;
        stream.cursor = run->Seek(kind, clock.Split(std::max(0.0, runMs - half)), clock.Loops(), stream.resolution);
    }
}

// Backward steps are seeks that end stopped. Forward steps let the clock run to the target, so the
// frames between are delivered at their own times.
void ReplaySource::Step(double sensorMs, std::int32_t frames, bool* seeked)
{
    const auto count = static_cast<TimelineIndex>(run->Timeline().size());
    const TimelineIndex shown = ShownAt(sensorMs);
    if (frames < 0) {
        // Stepping back 8 from place 5 lands on 0, as does stepping back before anything was
        // shown.
        SeekTo(sensorMs, std::max<TimelineIndex>(0, shown + frames), false);
        *seeked = true;
        return;
    }
    TimelineIndex target = shown + frames;
    if (!clock.Loops()) target = std::min(target, count - 1);
    // Reached on the last frame of a run without loop: there is nothing to run to, so the replay
    // just stands still.
    if (target <= shown) {
        clock.Pause(sensorMs);
        stopAtMoment = false;
        return;
    }
    // From 205 three steps lead to 208, which with 100 frames is place 8 of pass 2.
    const auto pass = static_cast<std::uint64_t>(target / count);
    clock.RunTo(sensorMs, clock.RunMs(pass, run->Timeline()[static_cast<std::size_t>(target % count)].atMs));
    stopAtMoment = true;
}

ResultCode ReplaySource::Apply(const TransportCommand& command, double sensorMs, bool* seeked)
{
    using Action = TransportCommand::Action;
    *seeked = false;
    const std::vector<ReplayFrame>& timeline = run->Timeline();
    if (timeline.empty()) return kFail;
    const auto count = static_cast<TimelineIndex>(timeline.size());
    // Seeks stay in the pass the replay is in.
    const TimelineIndex passStart = static_cast<TimelineIndex>(clock.Split(std::max(0.0, clock.RunMsAt(sensorMs))).pass) * count;
    std::optional<std::size_t> target;
    switch (command.action) {
    case Action::Play:
        clock.Play(sensorMs);
        stopAtMoment = false;
        return kOk;
    case Action::Pause:
        // A replay that stands still already (after a step or a seek) keeps its moment's frames coming.
        if (!clock.Stopped(sensorMs)) {
            clock.Pause(sensorMs);
            stopAtMoment = false;
        }
        return kOk;
    case Action::Step:
        if (command.frames == 0) return kInvalidArgument;
        Step(sensorMs, command.frames, seeked);
        return kOk;
    case Action::Speed:
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        // The time check below does the same.
        if (!(command.speed >= kMinPlaybackSpeed && command.speed <= kMaxPlaybackSpeed)) return kInvalidArgument;
        clock.SetSpeed(sensorMs, command.speed);
        return kOk;
    case Action::SeekToFrame:
        if (command.frame < 1 || command.frame > timeline.size()) return kInvalidArgument;
        target = command.frame - 1;
        break;
    case Action::SeekToFrameNumber: target = run->FindFrameNumber(command.frame); break;
    case Action::SeekToTime:
        if (!(command.timeMs >= 0 && command.timeMs <= run->SpanMs())) return kInvalidArgument;
        // A time before the first timeline frame goes to that first frame.
        target = run->TimelineFrameAt(command.timeMs).value_or(0);
        break;
    }
    if (!target) return kInvalidArgument;
    // A step still under way counts as not playing, so a seek during it ends stopped at the
    // target.
    SeekTo(sensorMs, passStart + static_cast<TimelineIndex>(*target), clock.Playing());
    *seeked = true;
    return kOk;
}

PlaybackPosition ReplaySource::Position(double sensorMs) const
{
    PlaybackPosition position;
    position.frames = static_cast<std::uint32_t>(run->Timeline().size());
    position.timeline = static_cast<PlaybackTimeline>(run->TimelineKind());
    position.lengthMs = run->SpanMs();
    position.playing = clock.Playing();
    position.speed = clock.Speed();
    const TimelineIndex shown = ShownAt(sensorMs);
    // Before the first frame, pass and shown keep their defaults.
    if (shown >= 0 && position.frames > 0) {
        position.pass = static_cast<std::uint64_t>(shown / position.frames);
        position.shown = InfoOf(static_cast<std::size_t>(shown % position.frames));
    }
    return position;
}

// Frames are counted from 1, as in SeekToFrame; on failure info is left as it was.
ResultCode ReplaySource::GetFrame(std::uint32_t frame, PlaybackFrame* info) const
{
    if (!info) return kPointer;
    if (frame < 1 || frame > run->Timeline().size()) return kInvalidArgument;
    *info = InfoOf(frame - 1);
    return kOk;
}

ResultCode ReplaySource::FindFrameNumber(std::uint32_t frameNumber, PlaybackFrame* info) const
{
    if (!info) return kPointer;
    const std::optional<std::size_t> place = run->FindFrameNumber(frameNumber);
    if (!place) return kInvalidArgument;
    *info = InfoOf(*place);
    return kOk;
}

const std::u16string& ReplaySource::Folder() const { return run->Recorded()->Folder(); }

}  // namespace simulated
