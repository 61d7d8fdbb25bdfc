/*
 * Turns a recorded run into three timed lists of frames (skeleton, colour, depth) and converts
 * recorded data into the layouts the streams deliver. Loading gives each usable frame a stamp,
 * shifts the stamps so the earliest frame of the run is at 0, and works out the length of one
 * pass. Playback then seeks to a time, reads when the frame under the cursor is due, and advances;
 * the progress is kept in the caller's cursor, so the loaded run itself stays constant. The free
 * functions at the end work on one frame at a time and keep nothing between calls.
 */
#include "runtime/simulated/Replay.h"

#include "runtime/simulated/ImageFormats.h"
#include "runtime/simulated/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace simulated {

using namespace runtime;

namespace {

// Written as the same division as in NominalPeriodMs, so a format with the skeleton's rate gives
// exactly this value and Load can compare the two with ==.
constexpr double kSkeletonPeriodMs = 1000.0 / kSkeletonFramesPerSecond;

// Tries each resolution code in turn, which relies on the codes being consecutive. Returns -1 when
// no code has exactly this size; Load drops such frames, so the lists hold only valid codes.
std::int32_t ResolutionOf(std::uint32_t width, std::uint32_t height)
{
    for (std::int32_t code = kResolution80x60; code <= kResolution1280x960; ++code) {
        const Size size = ResolutionSize(code);
        if (size.width == width && size.height == height) return code;
    }
    return -1;
}

std::string SizeText(std::uint32_t width, std::uint32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// A kind's frame period when nothing recorded says when its frames came: the sensor's rate for the format.
double NominalPeriodMs(FrameKind kind, std::optional<std::int32_t> imageType, std::int32_t resolution)
{
    // Colour frames of any type but YUV are looked up as plain colour, and depth frames as plain
    // depth. A format of 12 frames per second gives 83.3 ms; a combination with no format falls
    // back to the skeleton's period.
    std::int32_t type = kImageDepth;
    if (kind == FrameKind::Color) type = imageType == kImageColorYuv ? kImageColorYuv : kImageColor;
    const ImageFormat* format = FindImageFormat(type, resolution);
    return format ? 1000.0 / format->framesPerSecond : kSkeletonPeriodMs;
}

bool Matches(const ReplayFrame& frame, std::int32_t resolution)
{
    return resolution == kAnyResolution || frame.resolution == resolution;
}

}  // namespace

// Returns null when the run cannot be opened or when no frame of any kind is left to replay.
// Whatever is left out on the way is described in the notes, not treated as a failure.
std::shared_ptr<const ReplayRun> ReplayRun::Load(const std::u16string& folder, std::string* error)
{
    std::shared_ptr<const RecordedRun> recorded = RecordedRun::Open(folder, error);
    if (!recorded) return nullptr;
    std::shared_ptr<ReplayRun> replay(new ReplayRun());
    replay->run = recorded;
    replay->notes = recorded->Notes();
    if (const std::optional<RunManifest>& manifest = recorded->Manifest()) {
        // Limits the tilt to -27 to 27 degrees, so a manifest that says 40 gives 27; a manifest
        // without a tilt gives 0.
        replay->tiltDegrees = static_cast<float>(std::clamp(manifest->tiltDegrees.value_or(0), -27, 27));
        replay->recordedNear = manifest->nearRange;
        replay->recordedSeated = manifest->seated;
    }

    // Raw times first (recorded stamps, or the skeleton's, or the nominal rate); then from the run's first frame.
    const std::vector<TimeStampRecord>& stamps = recorded->SkeletonStamps();
    std::vector<ReplayFrame>& skeleton = replay->frames[static_cast<int>(ReplayKind::Skeleton)];
    for (std::size_t k = 0; k < recorded->SkeletonFrames(); ++k) {
        ReplayFrame frame;
        frame.item = k;
        // There may be fewer stamps than skeleton frames, so the choice is made for each frame. At
        // 30 frames per second, k = 3 without a stamp gets number 4 and time 100.
        if (k < stamps.size()) {
            frame.frameNumber = stamps[k].frameNumber;
            frame.timeStamp = stamps[k].timeStamp;
        } else {
            frame.frameNumber = static_cast<std::uint32_t>(k + 1);
            frame.timeStamp = std::llround(static_cast<double>(k) * kSkeletonPeriodMs);
        }
        frame.atMs = static_cast<double>(frame.timeStamp);
        skeleton.push_back(frame);
    }
    // Image frames without a time of their own are counted from here, which puts them on the same
    // clock as the skeleton stamps.
    const double base = skeleton.empty() ? 0.0 : skeleton.front().atMs;

    for (const FrameKind kind : {FrameKind::Color, FrameKind::Depth}) {
        const bool color = kind == FrameKind::Color;
        const std::string label = color ? "Color" : "Depth";
        std::vector<ReplayFrame>& list = replay->frames[static_cast<int>(color ? ReplayKind::Color : ReplayKind::Depth)];
        const std::vector<RunFrame>& recordedFrames = recorded->Frames(kind);
        std::size_t bitmaps = 0;
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> unusual;
        std::set<std::int32_t> types;
        for (std::size_t i = 0; i < recordedFrames.size(); ++i) {
            const RunFrame& recordedFrame = recordedFrames[i];
            // Depth bitmaps are pictures of the depth, not depth values.
            if (!color && recordedFrame.fileFormat != FrameFileFormat::Raw) {
                ++bitmaps;
                continue;
            }
            ReplayFrame frame;
            // The index in the recorded list, not in the replay list: the two drift apart as soon
            // as a frame is skipped, and the span calculation below looks the recorded frame up by
            // it.
            frame.item = i;
            frame.resolution = ResolutionOf(recordedFrame.width, recordedFrame.height);
            if (frame.resolution < 0) {
                ++unusual[{recordedFrame.width, recordedFrame.height}];
                continue;
            }
            // The frame's place in the run: a bitmap's number says it, a raw frame's place in the listing.
            std::size_t place = i;
            if (recordedFrame.fileFormat == FrameFileFormat::Bitmap) {
                if (const std::optional<FrameFileName> name = ParseFrameFileName(kind, recordedFrame.file); name && name->number > 0) {
                    // Numbers in file names start at 1, so number 5 is place 4. A name that does
                    // not parse, or a number of 0 or less, leaves the place from the listing.
                    place = static_cast<std::size_t>(name->number - 1);
                }
            }
            const std::optional<std::int32_t> imageType = recorded->ImageTypeOf(kind, recordedFrame);
            const double period = NominalPeriodMs(kind, imageType, frame.resolution);
            // Both values must be present; a frame with only one of them is stamped as if it had
            // neither.
            if (recordedFrame.frameNumber && recordedFrame.timeStampMs) {
                frame.frameNumber = *recordedFrame.frameNumber;
                frame.timeStamp = *recordedFrame.timeStampMs;
            } else if (period == kSkeletonPeriodMs && place < stamps.size()) {
                // Without an index, a frame taken at the skeleton's rate is taken to be in step with the skeleton
                // frame of the same place in the run.
                frame.frameNumber = stamps[place].frameNumber;
                frame.timeStamp = stamps[place].timeStamp;
            } else {
                frame.frameNumber = static_cast<std::uint32_t>(place + 1);
                // With a base of 5000, place 3 and 12 frames per second, this gives 5000 + 250 =
                // 5250.
                frame.timeStamp = std::llround(base + static_cast<double>(place) * period);
            }
            frame.atMs = static_cast<double>(frame.timeStamp);
            // A frame of unknown type counts as plain colour, so a run mixing such frames with
            // infrared ones has two types and is not taken for an infrared run below.
            types.insert(imageType.value_or(kImageColor));
            list.push_back(frame);
        }
        if (!color && bitmaps > 0) {
            replay->notes.push_back(bitmaps == recordedFrames.size()
                                        ? "Depth was recorded as bitmaps only: no depth frames"
                                        : "Depth: " + std::to_string(bitmaps) + " frames recorded as bitmaps are not replayed");
        }
        for (const auto& [size, count] : unusual) {
            replay->notes.push_back(label + ": " + std::to_string(count) + " frames of " + SizeText(size.first, size.second) +
                                    ", a size no sensor stream has, are not replayed");
        }
        // The list is offered as infrared or Bayer only when all the replayable colour frames
        // share that one type.
        if (color && types.size() == 1 && (*types.begin() == kImageColorInfrared || *types.begin() == kImageColorRawBayer)) {
            replay->colorTypes.push_back(*types.begin());
        }
    }

    // The earliest time is taken over the three lists together, so the offsets between the streams
    // survive the shift to 0.
    double first = 0;
    bool any = false;
    for (const std::vector<ReplayFrame>& list : replay->frames) {
        for (const ReplayFrame& frame : list) {
            if (!any || frame.atMs < first) first = frame.atMs;
            any = true;
        }
    }
    if (!any) {
        // The notes are added to the message because they tell why each group of frames was
        // dropped.
        if (error) {
            *error = "nothing in the run can be replayed";
            for (const std::string& note : replay->notes) *error += "; " + note;
        }
        return nullptr;
    }
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<ReplayFrame>& list = replay->frames[kind];
        // Times 0, 33, 20, 100 become 0, 33, 33, 100. Seek's binary search needs this
        // non-decreasing order.
        double previous = 0;
        for (ReplayFrame& frame : list) {
            // A stamp that goes back (damage, or a clock that jumped) does not make the replay go back in time.
            frame.atMs = std::max(frame.atMs - first, previous);
            previous = frame.atMs;
        }
        if (list.empty()) continue;
        double period = kSkeletonPeriodMs;
        if (kind != static_cast<int>(ReplayKind::Skeleton)) {
            const FrameKind frameKind = kind == static_cast<int>(ReplayKind::Color) ? FrameKind::Color : FrameKind::Depth;
            const RunFrame& last = recorded->Frames(frameKind)[list.back().item];
            period = NominalPeriodMs(frameKind, recorded->ImageTypeOf(frameKind, last), list.back().resolution);
        }
        // The last frame keeps its own period before the pass ends; otherwise the first frame of
        // the next pass would fall due at the same moment. The longest kind sets the span for all
        // three, so the streams start each pass together.
        replay->spanMs = std::max(replay->spanMs, list.back().atMs + period);
    }
    return replay;
}

// A kind with no replayable frames refuses no valid format. Otherwise the type must be one the
// recorded frames can be turned into, and at least one frame must have exactly this resolution.
bool ReplayRun::Offers(std::int32_t imageType, std::int32_t resolution) const
{
    if (!FindImageFormat(imageType, resolution)) return false;
    const bool depth = imageType == kImageDepth || imageType == kImageDepthAndPlayerIndex;
    const std::vector<ReplayFrame>& list = Frames(depth ? ReplayKind::Depth : ReplayKind::Color);
    if (list.empty()) return true;
    const bool typeHeld = depth || imageType == kImageColor || imageType == kImageColorYuv ||
                          std::find(colorTypes.begin(), colorTypes.end(), imageType) != colorTypes.end();
    return typeHeld && std::any_of(list.begin(), list.end(),
                                   [&](const ReplayFrame& frame) { return frame.resolution == resolution; });
}

// The set removes repeats and orders by resolution code, giving text such as "320 x 240, 640 x 480
// and 1280 x 960"; an empty list gives an empty text.
std::string ReplayRun::Held(ReplayKind kind) const
{
    std::set<std::int32_t> resolutions;
    for (const ReplayFrame& frame : Frames(kind)) resolutions.insert(frame.resolution);
    std::string text;
    for (auto it = resolutions.begin(); it != resolutions.end(); ++it) {
        if (!text.empty()) text += std::next(it) == resolutions.end() ? " and " : ", ";
        const Size size = ResolutionSize(*it);
        text += SizeText(size.width, size.height);
    }
    return text;
}

// Moves the cursor to the first matching frame at or after its place, and leaves it alone if that
// frame already matches. Wrapping round adds a pass; without looping, running off the end marks
// the cursor done.
void ReplayRun::SkipToResolution(ReplayKind kind, ReplayCursor& cursor, bool loop, std::int32_t resolution) const
{
    const std::vector<ReplayFrame>& list = Frames(kind);
    // The limit ends the search when looping over a list with no matching frame, which would
    // otherwise go round forever. One step more than the list's size is enough to look at each
    // frame from any starting place.
    for (std::size_t tried = 0; !cursor.done && tried <= list.size(); ++tried) {
        if (cursor.next >= list.size()) {
            if (!loop || list.empty()) {
                cursor.done = true;
                return;
            }
            cursor.next = 0;
            ++cursor.pass;
        }
        if (Matches(list[cursor.next], resolution)) return;
        ++cursor.next;
    }
    cursor.done = true;
}

// Finds the first frame at or after the given time. With a span of 1000 and looping, 2500 becomes
// pass 2 and time 500; a frame at 520 is then due at 2520. Without looping, a time beyond the last
// frame gives a cursor that is done.
ReplayCursor ReplayRun::Seek(ReplayKind kind, double recordedMs, bool loop, std::int32_t resolution) const
{
    const std::vector<ReplayFrame>& list = Frames(kind);
    ReplayCursor cursor;
    if (recordedMs > 0 && spanMs > 0) {
        if (loop) {
            cursor.pass = static_cast<std::uint64_t>(std::floor(recordedMs / spanMs));
            recordedMs -= static_cast<double>(cursor.pass) * spanMs;
        }
        cursor.next = static_cast<std::size_t>(
            std::lower_bound(list.begin(), list.end(), recordedMs,
                             [](const ReplayFrame& frame, double at) { return frame.atMs < at; }) -
            list.begin());
    }
    SkipToResolution(kind, cursor, loop, resolution);
    return cursor;
}

void ReplayRun::Advance(ReplayKind kind, ReplayCursor& cursor, bool loop, std::int32_t resolution) const
{
    if (cursor.done) return;
    ++cursor.next;
    SkipToResolution(kind, cursor, loop, resolution);
}

// The cursor must not be done: its index may then be past the end of the list.
double ReplayRun::DueMs(ReplayKind kind, const ReplayCursor& cursor) const
{
    return Frames(kind)[cursor.next].atMs + static_cast<double>(cursor.pass) * spanMs;
}

void BuildReplaySkeletonFrame(const std::uint8_t (&positions)[kSkeletonRecordSize], std::uint32_t frameNumber,
                              std::int64_t timeStamp, std::uint32_t trackingFlags, const std::uint32_t chosen[2],
                              bool recordedNear, bool recordedSeated, SkeletonFrame& frame)
{
    // Slots without a person are skipped below and rely on this clearing.
    std::memset(&frame, 0, sizeof frame);
    frame.timeStamp = timeStamp;
    frame.frameNumber = frameNumber;
    frame.flags = trackingFlags & (kTrackingSeated | kTrackingNearRange);
    const bool near = (trackingFlags & kTrackingNearRange) != 0;
    // The range limits apply only if the requested range differs from the recorded one. With near
    // range requested on a default-range recording, a person at z = 3.5 is beyond 3.0 and keeps
    // only a position.
    const bool rangeDiffers = near != recordedNear;
    const float nearest = near ? 0.4f : 0.8f;
    const float farthest = near ? 3.0f : 4.0f;
    // Joints are dropped only when the recording was not already seated.
    const bool seated = (trackingFlags & kTrackingSeated) != 0 && !recordedSeated;
    // The choice narrows the people only when at least one id is not 0, and ids are slot + 1.
    const bool programChooses = (trackingFlags & kTrackingAppChoosesSkeletons) != 0 && (chosen[0] != 0 || chosen[1] != 0);

    for (int slot = 0; slot < kSkeletonCount; ++slot) {
        JointEntry entries[kJointCount];
        int anchor = -1;
        for (int j = 0; j < kJointCount; ++j) {
            entries[j] = ReadJointEntry(positions, slot, j);
            // A state that is no state (a damaged record) counts as not tracked.
            if (entries[j].state < kJointNotTracked || entries[j].state > kJointTracked) entries[j] = {0, 0, 0, kJointNotTracked};
            if (anchor < 0 && entries[j].state != kJointNotTracked) anchor = j;
        }
        if (anchor < 0) continue;
        // The hip centre gives the position whenever it has a state; otherwise the first joint in
        // index order that has one does.
        if (entries[kJointHipCenter].state != kJointNotTracked) anchor = kJointHipCenter;
        SkeletonData& skeleton = frame.skeletons[slot];
        skeleton.trackingId = static_cast<std::uint32_t>(slot + 1);
        skeleton.position = {entries[anchor].x, entries[anchor].y, entries[anchor].z, 1.0f};
        bool full = !(rangeDiffers && (skeleton.position.z < nearest || skeleton.position.z > farthest));
        if (programChooses && chosen[0] != skeleton.trackingId && chosen[1] != skeleton.trackingId) full = false;
        bool anyJoint = false;
        if (full) {
            for (int j = 0; j < kJointCount; ++j) {
                if (seated && !SeatedJoint(j)) continue;
                const JointEntry& entry = entries[j];
                skeleton.joints[j] = {entry.x, entry.y, entry.z, entry.state != kJointNotTracked ? 1.0f : 0.0f};
                skeleton.jointStates[j] = entry.state;
                anyJoint = anyJoint || entry.state != kJointNotTracked;
            }
        }
        // A person within range can still end up here without joints, for example when seated mode
        // leaves out the only joints that were tracked. The arrays are then cleared, because the
        // loop may already have copied coordinates of untracked joints.
        if (anyJoint) {
            skeleton.trackingState = kSkeletonTracked;
        } else {
            skeleton.trackingState = kSkeletonPositionOnly;
            std::memset(skeleton.joints, 0, sizeof skeleton.joints);
            std::memset(skeleton.jointStates, 0, sizeof skeleton.jointStates);
        }
    }
}

// The picture has four bytes per pixel, blue first. The output needs 2 bytes per pixel for
// infrared, 1 for Bayer and 4 for any other type, which is copied unchanged.
void EncodeColorFrame(const std::uint8_t* picture, int width, int height, std::int32_t imageType, std::uint8_t* out)
{
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto at = [&](int x, int y) { return picture + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4; };
    switch (imageType) {
    case kImageColorInfrared:
        for (std::size_t i = 0; i < pixels; ++i) {
            // The red byte becomes the high byte of a little-endian 16-bit sample, so 0x80 gives
            // 0x8000.
            out[2 * i] = 0;
            out[2 * i + 1] = picture[4 * i + 2];
        }
        return;
    case kImageColorRawBayer:
        // With an odd width or height the last column or row belongs to no 2 x 2 block and keeps
        // this 0.
        std::memset(out, 0, pixels);
        // Green-red over blue-green, each block read on its own.
        for (int y = 0; y + 1 < height; y += 2) {
            for (int x = 0; x + 1 < width; x += 2) {
                std::uint8_t* top = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                std::uint8_t* bottom = top + width;
                // Red, blue and the upper green come from the block's top left pixel, the lower
                // green from the pixel beneath it.
                top[0] = at(x, y)[1];
                top[1] = at(x, y)[2];
                bottom[0] = at(x, y)[0];
                bottom[1] = at(x, y + 1)[1];
            }
        }
        return;
    default: std::memcpy(out, picture, pixels * 4); return;
    }
}

// A depth of 9000 is packed as 8191, the largest 13-bit value, but stays 9000 in the extended
// picture. Both outputs must have room for count entries.
void PackReplayDepth(const std::uint16_t* millimetres, std::size_t count, std::uint16_t* packed, DepthPixel* extended)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The packed picture holds 13 bits of millimetres; the extended one every value as recorded.
        packed[i] = PackDepth(std::min<std::uint16_t>(millimetres[i], 0x1FFF));
        extended[i] = {0, millimetres[i]};
    }
}

}  // namespace simulated
