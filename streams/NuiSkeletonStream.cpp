// Thread: the sensor window thread.
#include "streams/NuiSkeletonStream.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

// The smallest step of a float above 1: nearer than this, a point has no usable depth.
constexpr float kMinimumDepth = 1.1920929e-7f;
// In pixels of a 320 x 240 picture; ProjectSkeletonPoint scales it by width / 320 and height / 240
// for the other resolutions.
constexpr float kFocalLength = 285.63f;
// Packed depth just above 4000 mm: only people at 4000 mm or nearer are chosen as closest.
constexpr std::uint32_t kFarthestChoice = 0x7D07;
// Under a steady change c per frame, the level climbs towards c / (1 - 0.98), which is 50 times c.
constexpr float kActivityDecay = 0.98f;

bool IsPresent(const runtime::SkeletonData& skeleton) { return skeleton.trackingState != runtime::kSkeletonNotTracked; }

// Truncates toward zero into the 32-bit range; a point far outside any picture stays far outside it.
std::int32_t TruncateToInt(double value)
{
    // The comparisons are negated so that a NaN, which fails every comparison, leaves here with
    // INT32_MIN instead of reaching the cast, where an out-of-range value is undefined behaviour.
    if (!(value > -2147483648.0)) return INT32_MIN;
    if (!(value < 2147483647.0)) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

// Adds the change of movement, not the movement itself, so somebody moving at constant velocity
// adds nothing. With x at 0, 0.1 and 0.3 in three frames, the movements are 0.1 and 0.2, each a
// change of 0.1, and the level goes 0, 0.1, 0.198.
void UpdateActivity(ActivityRecord& record, const runtime::Vector4& p)
{
    const float movementX = p.x - record.lastPosition.x;
    const float movementY = p.y - record.lastPosition.y;
    const float movementZ = p.z - record.lastPosition.z;
    record.lastPosition = p;
    const float changeX = movementX - record.lastMovement.x;
    const float changeY = movementY - record.lastMovement.y;
    const float changeZ = movementZ - record.lastMovement.z;
    record.lastMovement.x = movementX;
    record.lastMovement.y = movementY;
    record.lastMovement.z = movementZ;
    record.activityLevel =
        std::sqrt(changeX * changeX + changeY * changeY + changeZ * changeZ) + kActivityDecay * record.activityLevel;
}

}  // namespace

DepthPoint ProjectSkeletonPoint(std::int32_t resolution, float x, float y, float z)
{
    // Also a NaN depth: nothing can be said about where such a point is.
    if (!(z > kMinimumDepth)) return {0, 0, 0};
    const runtime::Size size = runtime::ResolutionSize(resolution);
    const double w = size.width;
    const double h = size.height;
    const double focal = kFocalLength;
    DepthPoint point;
    // Adding 0.5 before truncation rounds positive coordinates to the nearest pixel. At 640 x 480,
    // x = 1 and z = 2 give 320 + 285.63 + 0.5, so pixel 606. In the next line y is subtracted
    // because picture rows count downwards.
    point.x = TruncateToInt(static_cast<double>(size.width / 2) + x * (w / 320.0) * focal / z + 0.5);
    point.y = TruncateToInt(static_cast<double>(size.height / 2) - y * (h / 240.0) * focal / z + 0.5);
    const double millimetres = std::trunc(static_cast<double>(z) * 1000.0);
    // Only the low 16 bits are kept; reduce first so that a huge depth converts without overflow.
    const double reduced = std::isfinite(millimetres) ? std::fmod(millimetres, 65536.0) : 0.0;
    // A z of 2.0 gives 2000 mm and is packed as 16000.
    point.packedDepth = static_cast<std::uint16_t>(static_cast<std::uint32_t>(reduced) * 8u);
    return point;
}

NuiSkeletonStream::~NuiSkeletonStream()
{
    // A view may by now show another frame, so its pointer is cleared only while it still points
    // into this object.
    if (viewer && viewer->skeletonFrame == &frame) viewer->skeletonFrame = nullptr;
    if (depthViewer && depthViewer->skeletonFrame == &frame) depthViewer->skeletonFrame = nullptr;
}

void NuiSkeletonStream::ShowSkeletons(const runtime::SkeletonFrame* skeletons)
{
    for (StreamView* view : {viewer, depthViewer}) {
        if (view) view->ShowSkeletons(skeletons);
    }
}

runtime::ResultCode NuiSkeletonStream::Start()
{
    if (!sensor) return runtime::kFail;
    if ((sensor->InitializationFlags() & runtime::kInitUseSkeleton) == 0 &&
        (sensor->InitializationFlags() & runtime::kInitUseDepthAndPlayerIndex) == 0) {
        return runtime::kFail;
    }
    if (paused) {
        ShowSkeletons(nullptr);
        return sensor->DisableSkeletonTracking();
    }
    // The settings are read only here, so a change to nearRange or seated reaches the runtime with
    // the next Start.
    std::uint32_t flags = 0;
    if (chooserMode != kChooseDefault) flags |= runtime::kTrackingAppChoosesSkeletons;
    if (nearRange) flags |= runtime::kTrackingNearRange;
    if (seated) flags |= runtime::kTrackingSeated;
    return sensor->EnableSkeletonTracking(frameEvent, flags);
}

void NuiSkeletonStream::SetPaused(bool pause)
{
    if (pause == paused) return;
    // Must be set before Start, which reads it to decide between enabling and disabling.
    paused = pause;
    Start();
}

void NuiSkeletonStream::HandleFrameEvent()
{
    if (!sensor || !platform::WaitEventHandle(frameEvent, 0)) return;
    const bool fetched = runtime::Succeeded(sensor->GetNextSkeletonFrame(0, &frame));
    // Noted before the pause check, so frames taken while paused do not count as missed.
    if (fetched) gaps.Note(frame.frameNumber);
    if (!fetched || paused) {
        ShowSkeletons(nullptr);
        return;
    }
    // Smoothing only damps jitter; an unsmoothed frame is still a good frame.
    sensor->SmoothSkeletonFrame(&frame, nullptr);
    if (frameSink) frameSink->TakeSkeletonFrame(frame);
    ShowSkeletons(&frame);
    latest = &frame;

    // Zero means nobody; the choosers rely on both entries starting at zero and fill only those
    // they find a person for.
    std::uint32_t chosen[2] = {0, 0};
    switch (chooserMode) {
    case kChooseClosest1:
    case kChooseClosest2: ChooseClosest(chosen); break;
    case kChooseSticky1:
    case kChooseSticky2: ChooseSticky(chosen); break;
    case kChooseMostActive1:
    case kChooseMostActive2: ChooseMostActive(chosen); break;
    default: break;
    }
    // The one-person modes run the same chooser as the two-person modes and drop its second choice
    // here.
    if (chooserMode == kChooseClosest1 || chooserMode == kChooseSticky1 || chooserMode == kChooseMostActive1) {
        chosen[1] = 0;
    }
    // In the default mode too: two zeros let the runtime choose.
    sensor->SetTrackedSkeletons(chosen);
}

void NuiSkeletonStream::ChooseClosest(std::uint32_t chosen[2]) const
{
    // Both limits start at the cut-off and the comparisons are strict: 4000 mm packs to 32000 and
    // passes below 32007, 4001 mm packs to 32008 and does not.
    std::uint32_t nearest = kFarthestChoice;
    std::uint32_t second = kFarthestChoice;
    for (const runtime::SkeletonData& skeleton : frame.skeletons) {
        if (!IsPresent(skeleton)) continue;
        // Only the depth is used, and it does not depend on the resolution passed.
        const std::uint32_t depth = ProjectSkeletonPoint(runtime::kResolution320x240, skeleton.position.x,
                                                         skeleton.position.y, skeleton.position.z)
                                        .packedDepth;
        if (depth < nearest) {
            // The former nearest moves down before it is overwritten. People at 3000, 2000 and
            // 2500 mm, in that order, end with the second as nearest and the third behind.
            second = nearest;
            nearest = depth;
            chosen[1] = chosen[0];
            chosen[0] = skeleton.trackingId;
        } else if (depth < second) {
            second = depth;
            chosen[1] = skeleton.trackingId;
        }
    }
}

void NuiSkeletonStream::ChooseSticky(std::uint32_t chosen[2])
{
    // People kept from the last frame stay in their own slot; only then are free slots filled in
    // frame order. With 7 and 9 kept, 7 gone and 12 new, the result is 12 and 9.
    for (int i = 0; i < 2; ++i) {
        for (const runtime::SkeletonData& skeleton : frame.skeletons) {
            if (IsPresent(skeleton) && skeleton.trackingId == stickyIds[i]) {
                chosen[i] = stickyIds[i];
                break;
            }
        }
    }
    for (const runtime::SkeletonData& skeleton : frame.skeletons) {
        if (chosen[0] != 0 && chosen[1] != 0) break;
        if (!IsPresent(skeleton)) continue;
        // The comparison with the other slot keeps one person from taking both.
        if (chosen[0] == 0 && skeleton.trackingId != chosen[1]) {
            chosen[0] = skeleton.trackingId;
        } else if (chosen[1] == 0 && skeleton.trackingId != chosen[0]) {
            chosen[1] = skeleton.trackingId;
        }
    }
    stickyIds[0] = chosen[0];
    stickyIds[1] = chosen[1];
}

void NuiSkeletonStream::ChooseMostActive(std::uint32_t chosen[2])
{
    // Whoever is not marked again below is erased, so a person who leaves and returns under the
    // same id starts from level 0.
    for (auto& entry : activity) entry.second.seen = false;
    for (const runtime::SkeletonData& skeleton : frame.skeletons) {
        if (!IsPresent(skeleton)) continue;
        const auto key = static_cast<std::int32_t>(skeleton.trackingId);
        auto found = activity.find(key);
        if (found != activity.end()) {
            UpdateActivity(found->second, skeleton.position);
            found->second.seen = true;
        } else {
            // Starting from the current position keeps the first sighting from counting as a jump
            // from the origin.
            activity.emplace(key, ActivityRecord{true, skeleton.trackingId, 0.0f, skeleton.position, {0, 0, 0, 0}});
        }
    }
    for (auto entry = activity.begin(); entry != activity.end();) {
        entry = entry->second.seen ? std::next(entry) : activity.erase(entry);
    }
    // Levels are never negative, so -1 lets even a motionless person be chosen. On equal levels
    // the one with the lower signed key comes first.
    float best = -1.0f;
    float second = -1.0f;
    for (const auto& entry : activity) {
        const ActivityRecord& record = entry.second;
        if (record.activityLevel > best) {
            second = best;
            chosen[1] = chosen[0];
            best = record.activityLevel;
            chosen[0] = record.trackingId;
        } else if (record.activityLevel > second) {
            second = record.activityLevel;
            chosen[1] = record.trackingId;
        }
    }
}
