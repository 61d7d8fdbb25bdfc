// A recorded run as a replaying sensor delivers it (README.md in this folder, "Replay"): each kind's frames with
// the moments they fall due in a pass through the run, the stream formats the replay offers, and the turning of
// recorded frames back into the runtime's frames.
//
// A ReplayRun does not change once loaded; sensors share it from any thread. The frame builders are pure.
#pragma once

#include "formats/RecordedRun.h"
#include "runtime/RuntimeTypes.h"
#include "runtime/simulated/FrameSource.h"
#include "runtime/simulated/ReplayClock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace simulated {

struct ReplayFrame {
    // When the frame falls due: recorded milliseconds after the run's first frame.
    double atMs = 0;
    // The nominal frame interval of its kind and format.
    double periodMs = 0;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    // The skeleton frame, or the frame of RecordedRun::Frames.
    std::size_t item = 0;
    // Colour and depth: the runtime's resolution code of the picture.
    std::int32_t resolution = -1;
};

// Where a stream stands in the replay: its next frame, and how many times the run has been played through before.
struct ReplayCursor {
    std::size_t next = 0;
    std::uint64_t pass = 0;
    bool done = false;
};

// The kinds' folder names, by which the user's notes name them: "Skel", "Color", "Depth".
const char* KindLabel(StreamKind kind);

// Any resolution, for the skeleton frames.
constexpr std::int32_t kAnyResolution = -1;
// Resolution codes 0 (80 x 60) to 3 (1280 x 960).
constexpr std::int32_t kResolutionCodes = 4;

class ReplayRun {
public:
    // Null, with `error` set, when the folder holds no run to replay.
    static std::shared_ptr<const ReplayRun> Load(const std::u16string& folder, std::string* error);

    const std::shared_ptr<const RecordedRun>& Recorded() const { return run; }
    const std::vector<ReplayFrame>& Frames(StreamKind kind) const { return frames[static_cast<int>(kind)]; }
    // One pass through the run: from its first frame to a frame's period after its last.
    double SpanMs() const { return spanMs; }

    // Whether an image stream of this type and resolution can be opened: colour at a resolution the recording holds,
    // as a plain colour picture (types 1 and 2) or in its own recorded type; depth at a resolution it holds, with or
    // without the player index (which is always 0: none is recorded). A kind with no frames to replay opens as a live
    // sensor's would and delivers nothing.
    bool Offers(std::int32_t imageType, std::int32_t resolution) const;
    // The resolutions the recording holds of a kind, for the user ("640 x 480", "640 x 480 and 1280 x 960").
    std::string Held(StreamKind kind) const;
    float TiltDegrees() const { return tiltDegrees; }
    bool RecordedNearRange() const { return recordedNear; }
    bool RecordedSeated() const { return recordedSeated; }
    // One line each for the user: what was damaged in the files (time stamps included) and what of them cannot be
    // replayed.
    const std::vector<std::string>& Notes() const { return notes; }

    // The first frame of the given resolution at or after `place`; with `loop` the passes go on past the run's end.
    // A binary search, whatever the run's length.
    ReplayCursor Seek(StreamKind kind, ReplayPlace place, bool loop, std::int32_t resolution) const;
    // Frame `index` of pass `pass`, or when it is of another resolution, the first after it that is of `resolution`.
    ReplayCursor CursorAt(StreamKind kind, std::size_t index, std::uint64_t pass, bool loop, std::int32_t resolution) const;
    // The frame after the cursor's, of the given resolution.
    void Advance(StreamKind kind, ReplayCursor& cursor, bool loop, std::int32_t resolution) const;

    // The run's timeline, on which a transport counts places (runtime/Playback.h): its skeleton frames, or
    // in a run without them its colour frames, else its depth frames.
    StreamKind TimelineKind() const { return timelineKind; }
    const std::vector<ReplayFrame>& Timeline() const { return Frames(timelineKind); }
    // The place on the timeline of the frame with this recorded number, or when no frame has it, of the first frame
    // with a higher number; nothing when the number lies outside the run's lowest and highest. A binary search.
    std::optional<std::size_t> FindFrameNumber(std::uint32_t frameNumber) const;
    // The last frame of the timeline at or before `atMs` of a pass; nothing when the first comes after it.
    std::optional<std::size_t> TimelineFrameAt(double atMs) const;

private:
    ReplayRun() = default;
    void TakeManifest();
    void ListSkeletonFrames();
    void ListImageFrames(FrameKind kind);
    void LayOutTimes();
    double LongestPlausibleRunMs() const;
    void IndexFrames();
    void SkipToResolution(StreamKind kind, ReplayCursor& cursor, bool loop, std::int32_t resolution) const;

    std::shared_ptr<const RecordedRun> run;
    std::vector<ReplayFrame> frames[3];
    // Made once, at loading: per kind and resolution code, the places of the kind's frames of that resolution in
    // time order; the timeline's (frame number, place) pairs by number, the first place of each number.
    std::vector<std::uint32_t> byResolution[3][kResolutionCodes];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byNumber;
    StreamKind timelineKind = StreamKind::Skeleton;
    double spanMs = 0;
    std::vector<std::int32_t> colorTypes;
    float tiltDegrees = 0;
    bool recordedNear = false;
    bool recordedSeated = false;
    std::vector<std::string> notes;
};

// A skeleton frame from one recorded positions record: every slot with a joint tracked or inferred becomes a tracked
// skeleton (tracking ID slot + 1; its position the hip centre's, or the first known joint's when the hip centre is
// not known) with its joints as recorded. Then what the tracking flags ask for, as far as the recording allows: the
// seated mode keeps joints 2 to 11 when the run was not seated; a range other than the recorded one keeps the people
// inside it in full and the others by their position only; the program's choice of tracking IDs (flag 0x2, not both
// zero) keeps only those in full.
void BuildReplaySkeletonFrame(const std::uint8_t (&positions)[kSkeletonRecordSize], std::uint32_t frameNumber,
                              std::int64_t timeStamp, std::uint32_t trackingFlags, const std::uint32_t chosen[2],
                              bool recordedNear, bool recordedSeated, runtime::SkeletonFrame& frame);

// A recorded colour picture (4 bytes a pixel, blue, green, red, alpha) as a frame of `imageType`: types 1 and 2 as
// it is; infrared (5) as 16-bit samples whose high byte is the picture's grey; raw Bayer (6) as the cells whose
// block-wise reading gives the picture back. The program's conversion of such a frame gives the recorded picture.
void EncodeColorFrame(const std::uint8_t* picture, int width, int height, std::int32_t imageType, std::uint8_t* out);

// Depth values in millimetres as the depth stream's two pictures: packed (millimetres shifted left by three) and
// extended; the player index is 0.
void PackReplayDepth(const std::uint16_t* millimetres, std::size_t count, std::uint16_t* packed,
                     runtime::DepthPixel* extended);

}  // namespace simulated
