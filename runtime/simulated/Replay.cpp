#include "runtime/simulated/Replay.h"

#include "runtime/simulated/ImageFormats.h"
#include "runtime/simulated/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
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

// Milliseconds since 1970 of a manifest's time ("2026-12-23T23:35:40Z"); nothing for any other text.
std::optional<double> UtcMilliseconds(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char end = 0;
    if (text.size() != 20 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour,
                                         &minute, &second, &end) != 7 || end != 'Z') {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // Days since 1970-01-01 of a date of the proleptic Gregorian calendar, counted in years that start in March.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const double days = static_cast<double>(era) * 146097.0 + dayOfEra - 719468.0;
    return ((days * 24 + hour) * 60 + minute) * 60000.0 + second * 1000.0;
}

// The cursor at `found` among the places of one resolution; past the last of them, at the first of the next pass
// with `loop`, else done.
ReplayCursor InPlaces(const std::vector<std::uint32_t>& places, std::vector<std::uint32_t>::const_iterator found,
                      ReplayCursor cursor, bool loop)
{
    if (found == places.end()) {
        if (!loop || places.empty()) {
            cursor.done = true;
            return cursor;
        }
        ++cursor.pass;
        found = places.begin();
    }
    cursor.next = *found;
    return cursor;
}

}  // namespace

const char* KindLabel(StreamKind kind)
{
    switch (kind) {
    case StreamKind::Skeleton: return "Skel";
    case StreamKind::Color: return "Color";
    case StreamKind::Depth: break;
    }
    return "Depth";
}

std::shared_ptr<const ReplayRun> ReplayRun::Load(const std::u16string& folder, std::string* error)
{
    std::shared_ptr<const RecordedRun> recorded = RecordedRun::Open(folder, error);
    if (!recorded) return nullptr;
    std::shared_ptr<ReplayRun> replay(new ReplayRun());
    replay->run = recorded;
    replay->notes = recorded->Notes();
    replay->TakeManifest();
    replay->ListSkeletonFrames();
    replay->ListImageFrames(FrameKind::Color);
    replay->ListImageFrames(FrameKind::Depth);
    const bool any = std::any_of(std::begin(replay->frames), std::end(replay->frames),
                                 [](const std::vector<ReplayFrame>& list) { return !list.empty(); });
    if (!any) {
        if (error) {
            *error = "nothing in the run can be replayed";
            for (const std::string& note : replay->notes) *error += "; " + note;
        }
        return nullptr;
    }
    replay->LayOutTimes();
    replay->IndexFrames();
    return replay;
}

void ReplayRun::TakeManifest()
{
    if (const std::optional<RunManifest>& manifest = run->Manifest()) {
        tiltDegrees = static_cast<float>(std::clamp(manifest->tiltDegrees.value_or(0), -27, 27));
        recordedNear = manifest->nearRange;
        recordedSeated = manifest->seated;
    }
}

// With their recorded stamps, or, without liTimeStamp.binary, at the nominal rate.
void ReplayRun::ListSkeletonFrames()
{
    const std::vector<TimeStampRecord>& stamps = run->SkeletonStamps();
    std::vector<ReplayFrame>& skeleton = frames[static_cast<int>(StreamKind::Skeleton)];
    for (std::size_t k = 0; k < run->SkeletonFrames(); ++k) {
        ReplayFrame frame;
        frame.item = k;
        frame.periodMs = kSkeletonPeriodMs;
        if (k < stamps.size()) {
            frame.frameNumber = stamps[k].frameNumber;
            frame.timeStamp = stamps[k].timeStamp;
        } else {
            frame.frameNumber = static_cast<std::uint32_t>(k + 1);
            frame.timeStamp = std::llround(static_cast<double>(k) * kSkeletonPeriodMs);
        }
        skeleton.push_back(frame);
    }
}

// Colour or depth frames of a size some stream has, with the stamps of the index; without one, in step with the
// skeleton frame of the same place when taken at the skeleton's rate, or else at the nominal rate from the run's
// first skeleton frame. What cannot be replayed is noted.
void ReplayRun::ListImageFrames(FrameKind kind)
{
    const bool color = kind == FrameKind::Color;
    const std::string label = color ? "Color" : "Depth";
    std::vector<ReplayFrame>& list = frames[static_cast<int>(color ? StreamKind::Color : StreamKind::Depth)];
    const std::vector<ReplayFrame>& skeleton = Frames(StreamKind::Skeleton);
    const std::vector<TimeStampRecord>& stamps = run->SkeletonStamps();
    const double base = skeleton.empty() ? 0.0 : static_cast<double>(skeleton.front().timeStamp);
    const std::vector<RunFrame>& recordedFrames = run->Frames(kind);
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
                place = static_cast<std::size_t>(name->number - 1);
            }
        }
        const std::optional<std::int32_t> imageType = run->ImageTypeOf(kind, recordedFrame);
        frame.periodMs = NominalPeriodMs(kind, imageType, frame.resolution);
        if (recordedFrame.frameNumber && recordedFrame.timeStampMs) {
            frame.frameNumber = *recordedFrame.frameNumber;
            frame.timeStamp = *recordedFrame.timeStampMs;
        } else if (frame.periodMs == kSkeletonPeriodMs && place < stamps.size()) {
            // Without an index, a frame taken at the skeleton's rate is taken to be in step with the skeleton
            // frame of the same place in the run.
            frame.frameNumber = stamps[place].frameNumber;
            frame.timeStamp = stamps[place].timeStamp;
        } else {
            frame.frameNumber = static_cast<std::uint32_t>(place + 1);
            frame.timeStamp = std::llround(base + static_cast<double>(place) * frame.periodMs);
        }
        types.insert(imageType.value_or(kImageColor));
        list.push_back(frame);
    }
    if (!color && bitmaps > 0) {
        notes.push_back(bitmaps == recordedFrames.size()
                            ? "Depth was recorded as bitmaps only: no depth frames"
                            : "Depth: " + std::to_string(bitmaps) + " frames recorded as bitmaps are not replayed");
    }
    for (const auto& [size, count] : unusual) {
        notes.push_back(label + ": " + std::to_string(count) + " frames of " + SizeText(size.first, size.second) +
                        ", a size no sensor stream has, are not replayed");
    }
    if (color && types.size() == 1 && (*types.begin() == kImageColorInfrared || *types.begin() == kImageColorRawBayer)) {
        colorTypes.push_back(*types.begin());
    }
}

// The longest a run can have lasted: what its manifest says from its start to its end, with two seconds to spare
// for their whole seconds, or four times what its frames take at their nominal rates, and never under ten seconds.
double ReplayRun::LongestPlausibleRunMs() const
{
    double nominal = 0;
    for (const std::vector<ReplayFrame>& list : frames) {
        double length = 0;
        for (const ReplayFrame& frame : list) length += frame.periodMs;
        nominal = std::max(nominal, length);
    }
    double longest = std::max(10000.0, 4 * nominal);
    if (const std::optional<RunManifest>& manifest = run->Manifest()) {
        const std::optional<double> started = UtcMilliseconds(manifest->started);
        const std::optional<double> ended = UtcMilliseconds(manifest->ended);
        if (started && ended && *ended >= *started) longest = std::max(longest, *ended - *started + 2000.0);
    }
    return longest;
}

// Each frame falls due at its stamp, counted from the start of the run, as long as the stamps of its kind go
// forward and lie within the run. A stamp earlier than the one before it (damage, or a clock that jumped back) or
// further from the middle of the run (the median of every stamp) than the run can have lasted is not taken: its
// frame follows the frame before it at the nominal interval, and the frames before a kind's first stamp that is
// taken come that interval apart before it. So one wild stamp neither stops the replay nor stretches a pass beyond
// the run. Such stamps are noted once per kind.
void ReplayRun::LayOutTimes()
{
    std::vector<double> all;
    for (const std::vector<ReplayFrame>& list : frames) {
        for (const ReplayFrame& frame : list) all.push_back(static_cast<double>(frame.timeStamp));
    }
    const auto middlePlace = all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2);
    std::nth_element(all.begin(), middlePlace, all.end());
    const double middle = *middlePlace;
    const double longest = LongestPlausibleRunMs();

    // Which stamps are taken, and where each kind with one begins: the run starts with the earliest of them.
    std::vector<bool> taken[3];
    std::optional<double> start;
    for (int kind = 0; kind < 3; ++kind) {
        std::optional<double> previous;
        double before = 0;  // the nominal time of the frames before the kind's first stamp that is taken
        for (const ReplayFrame& frame : frames[kind]) {
            const auto stamp = static_cast<double>(frame.timeStamp);
            const bool take = std::fabs(stamp - middle) <= longest && (!previous || stamp >= *previous);
            taken[kind].push_back(take);
            if (!previous && !take) before += frame.periodMs;
            if (!take) continue;
            if (!previous) start = std::min(start.value_or(stamp - before), stamp - before);
            previous = stamp;
        }
    }

    for (int kind = 0; kind < 3; ++kind) {
        std::vector<ReplayFrame>& list = frames[kind];
        if (list.empty()) continue;
        const std::vector<bool>& kept = taken[kind];
        const auto firstKept = static_cast<std::size_t>(std::find(kept.begin(), kept.end(), true) - kept.begin());
        std::size_t from = 0;
        if (firstKept < list.size()) {
            list[firstKept].atMs = static_cast<double>(list[firstKept].timeStamp) - *start;
            for (std::size_t i = firstKept; i-- > 0;) list[i].atMs = std::max(0.0, list[i + 1].atMs - list[i].periodMs);
            from = firstKept;
        } else {
            list[0].atMs = 0;
        }
        for (std::size_t i = from + 1; i < list.size(); ++i) {
            const double after = list[i - 1].atMs;
            list[i].atMs = kept[i] ? std::max(static_cast<double>(list[i].timeStamp) - *start, after) : after + list[i].periodMs;
        }
        const auto wild = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), false));
        if (wild > 0) {
            const auto at = static_cast<std::size_t>(std::find(kept.begin(), kept.end(), false) - kept.begin());
            notes.push_back(std::string(KindLabel(static_cast<StreamKind>(kind))) + ": " + std::to_string(wild) +
                            (wild == 1 ? " time stamp that runs backwards or lies beyond the run, the first at frame "
                                       : " time stamps that run backwards or lie beyond the run, the first at frame ") +
                            std::to_string(at + 1) + (wild == 1 ? ", is" : ", are") +
                            " replayed at the nominal frame interval");
        }
        spanMs = std::max(spanMs, list.back().atMs + list.back().periodMs);
    }
}

bool ReplayRun::Offers(std::int32_t imageType, std::int32_t resolution) const
{
    if (!FindImageFormat(imageType, resolution)) return false;
    const bool depth = imageType == kImageDepth || imageType == kImageDepthAndPlayerIndex;
    const std::vector<ReplayFrame>& list = Frames(depth ? StreamKind::Depth : StreamKind::Color);
    if (list.empty()) return true;
    const bool typeHeld = depth || imageType == kImageColor || imageType == kImageColorYuv ||
                          std::find(colorTypes.begin(), colorTypes.end(), imageType) != colorTypes.end();
    return typeHeld && std::any_of(list.begin(), list.end(),
                                   [&](const ReplayFrame& frame) { return frame.resolution == resolution; });
}

std::string ReplayRun::Held(StreamKind kind) const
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

void ReplayRun::SkipToResolution(StreamKind kind, ReplayCursor& cursor, bool loop, std::int32_t resolution) const
{
    const std::vector<ReplayFrame>& list = Frames(kind);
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

// The timeline and the indexes a seek searches. A kind's moments never go back (LayOutTimes), so each list of places
// is in time order as it is.
void ReplayRun::IndexFrames()
{
    for (int kind = 0; kind < 3; ++kind) {
        const std::vector<ReplayFrame>& list = frames[kind];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::int32_t code = list[i].resolution;
            if (code >= 0 && code < kResolutionCodes) byResolution[kind][code].push_back(static_cast<std::uint32_t>(i));
        }
    }
    timelineKind = !Frames(StreamKind::Skeleton).empty() ? StreamKind::Skeleton
                   : !Frames(StreamKind::Color).empty()  ? StreamKind::Color
                                                         : StreamKind::Depth;
    const std::vector<ReplayFrame>& timeline = Timeline();
    byNumber.reserve(timeline.size());
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        byNumber.emplace_back(timeline[i].frameNumber, static_cast<std::uint32_t>(i));
    }
    // Stable, so that of frames that share a number (a sensor that started counting again) the first comes first.
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<std::size_t> ReplayRun::FindFrameNumber(std::uint32_t frameNumber) const
{
    if (byNumber.empty() || frameNumber < byNumber.front().first || frameNumber > byNumber.back().first) {
        return std::nullopt;
    }
    const auto found = std::lower_bound(byNumber.begin(), byNumber.end(), frameNumber,
                                        [](const auto& entry, std::uint32_t number) { return entry.first < number; });
    return found->second;
}

std::optional<std::size_t> ReplayRun::TimelineFrameAt(double atMs) const
{
    const std::vector<ReplayFrame>& timeline = Timeline();
    const auto after = std::upper_bound(timeline.begin(), timeline.end(), atMs,
                                        [](double at, const ReplayFrame& frame) { return at < frame.atMs; });
    if (after == timeline.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - timeline.begin()) - 1;
}

ReplayCursor ReplayRun::Seek(StreamKind kind, ReplayPlace place, bool loop, std::int32_t resolution) const
{
    const std::vector<ReplayFrame>& list = Frames(kind);
    const auto earlier = [&](std::uint32_t index, double at) { return list[index].atMs < at; };
    ReplayCursor cursor;
    cursor.pass = place.pass;
    if (resolution == kAnyResolution || resolution < 0 || resolution >= kResolutionCodes) {
        cursor.next = static_cast<std::size_t>(
            std::lower_bound(list.begin(), list.end(), place.atMs,
                             [](const ReplayFrame& frame, double at) { return frame.atMs < at; }) -
            list.begin());
        SkipToResolution(kind, cursor, loop, resolution);
        return cursor;
    }
    // Only the frames of that resolution are searched, so a run that changed resolution seeks as fast.
    const std::vector<std::uint32_t>& places = byResolution[static_cast<int>(kind)][resolution];
    return InPlaces(places, std::lower_bound(places.begin(), places.end(), place.atMs, earlier), cursor, loop);
}

ReplayCursor ReplayRun::CursorAt(StreamKind kind, std::size_t index, std::uint64_t pass, bool loop,
                                 std::int32_t resolution) const
{
    ReplayCursor cursor;
    cursor.next = index;
    cursor.pass = pass;
    if (resolution == kAnyResolution || resolution < 0 || resolution >= kResolutionCodes) {
        SkipToResolution(kind, cursor, loop, resolution);
        return cursor;
    }
    const std::vector<std::uint32_t>& places = byResolution[static_cast<int>(kind)][resolution];
    return InPlaces(places, std::lower_bound(places.begin(), places.end(), index), cursor, loop);
}

void ReplayRun::Advance(StreamKind kind, ReplayCursor& cursor, bool loop, std::int32_t resolution) const
{
    if (cursor.done) return;
    ++cursor.next;
    SkipToResolution(kind, cursor, loop, resolution);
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
