// Thread: one worker of the export writes; the threads it starts for a stretch of frames each convert and encode
// their own frames into their own slots.
#include "export/ColorVideo.h"

#include "export/ExportFiles.h"
#include "export/JpegCodec.h"
#include "export/MjpegAvi.h"
#include "export/OverlayRaster.h"
#include "export/Timeline.h"
#include "formats/FileLayouts.h"
#include "runtime/SensorRuntime.h"
#include "streams/StreamPaint.h"
#include "streams/StreamView.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace exporting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Handed to MakeTimeline as the nominal rate. The warning in Run about missing time stamps spells
// out the same 30, so the two have to change together.
constexpr double kNominalRate = 30.0;
// Frames converted and encoded at a time, per thread.
constexpr std::size_t kStretchPerThread = 4;

// The runtime's mapping of depth pixels into the colour picture, which the colour view's overlay asks of the
// runtime. Nothing else of a runtime is needed here.
class ColourMapping final : public runtime::SensorRuntime {
public:
    explicit ColourMapping(DepthToColor map) : map(std::move(map)) {}
    runtime::ResultCode SensorCount(std::int32_t* count) override
    {
        *count = 0;
        return runtime::kOk;
    }
    runtime::ResultCode OpenSensorByIndex(std::int32_t, runtime::Sensor**) override { return runtime::kFail; }
    runtime::ResultCode OpenSensorById(const char16_t*, runtime::Sensor**) override { return runtime::kFail; }
    void SetStatusCallback(runtime::StatusCallback, void*) override {}
    runtime::ResultCode MapDepthPixelToColorPixel(std::int32_t colorResolution, std::int32_t depthResolution,
                                                  const runtime::ViewArea*, std::int32_t depthX, std::int32_t depthY,
                                                  std::uint16_t packedDepth, std::int32_t* colorX,
                                                  std::int32_t* colorY) override
    {
        // The view asks for 640 x 480 in both pictures, and so is the mapping given.
        if (colorResolution != runtime::kResolution640x480 || depthResolution != runtime::kResolution640x480) {
            return runtime::kFail;
        }
        // An empty mapping function counts as a failed mapping, so it is tested before it is
        // called.
        return map && map(depthX, depthY, packedDepth, colorX, colorY) ? runtime::kOk : runtime::kFail;
    }
    runtime::ResultCode GetBoneOrientations(const runtime::SkeletonData*, runtime::BoneOrientation*) override
    {
        return runtime::kFail;
    }

private:
    const DepthToColor map;
};

// What SkeletonOverlay::Build reads of a view; the video has no window.
class VideoView final : public StreamView {
public:
    void Show() override {}
    void Hide() override {}
    bool HasWindow() override { return false; }
    void Invalidate() override {}
};

// One frame of a stretch, as its thread left it.
struct Slot {
    // Left empty when the frame could not be read or encoded; Run then repeats the picture before
    // it.
    std::vector<std::uint8_t> jpeg;
    // Can stand beside a finished JPEG: a skeleton record that cannot be read costs the overlay,
    // not the picture.
    std::optional<MotionProblem> problem;
    bool scaled = false;
};

// The working memory of one thread, kept from frame to frame so that the vectors need not be
// allocated anew. Two threads must not share one, since Picture, Overlay and the encoder overwrite
// its contents for each frame.
struct Buffers {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> skeleton;
};

// Run settles the size, the rate and skeletonTimes before it starts a thread; from then on the
// const methods only read them and write to the buffers and the slot they were handed. The outcome
// is touched by the calling thread alone, which is why the slots carry the problems back to it.
class VideoExporter {
public:
    VideoExporter(const VideoInput& input, const fs::path& output, const std::atomic<bool>& stop,
                  std::atomic<std::uint64_t>& done)
        : input(input), output(output), stop(stop), done(done), mapping(input.depthToColor)
    {
    }
    VideoOutcome Run();

private:
    // The frame's picture at the video's size into buffers.picture; false with the problem in the slot.
    bool Picture(const RunFrame& frame, Buffers& buffers, Slot& slot) const;
    void Overlay(const RunFrame& frame, Buffers& buffers, MotionProblem* problem) const;
    void Encode(std::size_t index, Buffers& buffers, Slot& slot) const;
    void ReadSkeletonTimes();

    // References to the caller's objects, which must outlive the exporter.
    const VideoInput& input;
    const fs::path& output;
    const std::atomic<bool>& stop;
    std::atomic<std::uint64_t>& done;
    VideoOutcome outcome;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double rate = kNominalRate;
    // The skeleton records by time stamp, for the overlay.
    std::vector<std::pair<std::int64_t, std::uint64_t>> skeletonTimes;
    // Its call changes nothing, so the threads share it.
    mutable ColourMapping mapping;
};

// Reads the frame's bytes and brings them to the video's size as four bytes a pixel. A raw frame
// takes its size from the run's frame entry, a bitmap from its own headers. A failure leaves no
// usable picture, so Encode stops there.
bool VideoExporter::Picture(const RunFrame& frame, Buffers& buffers, Slot& slot) const
{
    const std::string source = input.colorFolderName + "/" + frame.file;
    std::string error;
    if (!ReadBytes(input.colorFolder / PathFromUtf8(frame.file), frame.offset, static_cast<std::size_t>(frame.size),
                   buffers.bytes, &error)) {
        slot.problem = MotionProblem{source, frame.offset, error};
        return false;
    }
    const std::uint8_t* pixels = buffers.bytes.data();
    std::uint32_t w = frame.width, h = frame.height;
    if (frame.fileFormat == FrameFileFormat::Bitmap) {
        RunFrameProblem damage;
        const std::optional<BitmapFrame> bitmap = ReadBitmapFrame(frame, buffers.bytes.data(), buffers.bytes.size(), &damage);
        if (!bitmap) {
            slot.problem = MotionProblem{source, damage.offset, damage.message};
            return false;
        }
        pixels = bitmap->pixels;
        w = bitmap->width;
        h = bitmap->height;
    }
    // Widened before multiplying, so that the product is not cut to 32 bits.
    buffers.picture.resize(std::size_t{width} * height * 4);
    if (w == width && h == height) {
        std::copy(pixels, pixels + buffers.picture.size(), buffers.picture.begin());
        return true;
    }
    // Nearest neighbour to the video's size.
    slot.scaled = true;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rounds down, which keeps the source row inside the picture: from 960 rows to 480, row
        // 479 reads row 958. The product is taken in 64 bits so that large sizes do not overflow.
        const std::uint32_t sy = static_cast<std::uint32_t>(std::uint64_t{y} * h / height);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t sx = static_cast<std::uint32_t>(std::uint64_t{x} * w / width);
            std::copy_n(pixels + (std::size_t{sy} * w + sx) * 4, 4, buffers.picture.begin() + (std::size_t{y} * width + x) * 4);
        }
    }
    return true;
}

// Draws the skeleton record nearest in time over buffers.picture, in place. A frame without a time
// stamp, or without a record close enough, keeps its plain picture and reports no problem. At 30
// frames a second the limit is 50 ms: a record 50 ms away is drawn, one 51 ms away is not.
void VideoExporter::Overlay(const RunFrame& frame, Buffers& buffers, MotionProblem* problem) const
{
    if (!frame.timeStampMs || skeletonTimes.empty()) return;
    const std::int64_t t = *frame.timeStampMs;
    // Finds the first record that is not earlier than the frame. Record index 0 in the key sorts
    // before or level with others of the same time, so an exact match is found and not stepped
    // over.
    auto next = std::lower_bound(skeletonTimes.begin(), skeletonTimes.end(), std::make_pair(t, std::uint64_t{0}));
    auto best = skeletonTimes.end();
    if (next != skeletonTimes.end()) best = next;
    // The record just before wins if it is as near or nearer: for a frame at 100 with records at
    // 90 and 110, the one at 90 is taken. It is also the choice when no later record exists.
    if (next != skeletonTimes.begin() && (best == skeletonTimes.end() || t - std::prev(next)->first <= best->first - t)) {
        best = std::prev(next);
    }
    // Only a skeleton frame of the same moment: within one and a half frame intervals.
    if (best == skeletonTimes.end() || std::llabs(best->first - t) > static_cast<long long>(1500.0 / rate)) return;
    std::string error;
    // Records have a fixed size, so the index kept in skeletonTimes gives the byte position, and
    // just this one record is read.
    if (!ReadBytes(*input.positions, best->second * kSkeletonRecordSize, kSkeletonRecordSize, buffers.skeleton, &error)) {
        *problem = MotionProblem{input.skeletonFolderName + "/" + Utf8Of(input.positions->filename()),
                                 best->second * kSkeletonRecordSize, error};
        return;
    }
    runtime::SkeletonFrame skeletons{};
    skeletons.timeStamp = best->first;
    for (int s = 0; s < kRecordedSkeletonCount; ++s) {
        runtime::SkeletonData& data = skeletons.skeletons[s];
        for (int j = 0; j < kRecordedJointCount; ++j) {
            const JointEntry entry = ReadJointEntry(buffers.skeleton.data(), s, j);
            data.joints[j] = {entry.x, entry.y, entry.z, 1.0f};
            // A negative state is stored as 0, which leaves the joint unseen and the person
            // untracked.
            data.jointStates[j] = std::max(entry.state, 0);
            // The files keep tracked people only: anyone with a joint seen was tracked.
            if (entry.state > 0) data.trackingState = runtime::kSkeletonTracked;
        }
    }
    VideoView view;
    view.imageType = frame.imageType.value_or(runtime::kImageColor);
    // The view holds only a pointer, so the skeleton frame must live until the drawing is done.
    view.skeletonFrame = &skeletons;
    // Spans pixel positions and not sizes: a 640 x 480 picture runs from 0 to 639 and from 0 to
    // 479.
    const PaintRect rect{0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1)};
    std::uint32_t edges = 0;
    // Large, so on the heap; one per frame costs far less than its encoding.
    auto overlay = std::make_unique<SkeletonOverlay>();
    overlay->Build(view, rect, &mapping, edges);
    DrawOverlay(*overlay, edges, rect, buffers.picture.data(), width, height);
}

// Makes one slot complete, from file to JPEG; the index counts within input.frames. It runs on
// several threads at once, so it must not touch the outcome or the video file.
void VideoExporter::Encode(std::size_t index, Buffers& buffers, Slot& slot) const
{
    const RunFrame& frame = input.frames[index];
    if (!Picture(frame, buffers, slot)) return;
    if (input.overlay) {
        MotionProblem problem;
        Overlay(frame, buffers, &problem);
        // Noted without returning: the picture is still encoded, without its skeletons.
        if (!problem.message.empty()) slot.problem = problem;
    }
    slot.jpeg = jpeg::EncodeRgb(buffers.picture.data(), width, height, jpeg::kVideoQuality, buffers.rgb);
    // Replaces an overlay problem noted before, as a slot holds just one. The message counts
    // frames from 1, so index 0 is reported as frame 1.
    if (slot.jpeg.empty()) slot.problem = MotionProblem{"", std::nullopt, "frame " + std::to_string(index + 1) + " could not be encoded"};
}

// Fills skeletonTimes and must finish before the first thread starts. Missing files give a warning
// and an unreadable one a problem; in both cases the list stays empty and Overlay draws nothing.
void VideoExporter::ReadSkeletonTimes()
{
    if (!input.overlay) return;
    if (!input.positions || !input.timeStamps) {
        outcome.warnings.push_back("the run has no skeleton time stamps: the video shows no skeletons");
        return;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadBytes(*input.timeStamps, 0, static_cast<std::size_t>(input.skeletonRecords * kTimeStampRecordSize), bytes,
                   &error)) {
        outcome.problems.push_back({input.skeletonFolderName + "/" + Utf8Of(input.timeStamps->filename()), 0, error});
        return;
    }
    for (std::uint64_t k = 0; k < input.skeletonRecords; ++k) {
        const std::optional<TimeStampRecord> stamp = ReadTimeStampRecord(bytes.data() + k * kTimeStampRecordSize);
        // A record without a usable stamp is left out, but k still counts it, so the later indices
        // keep pointing at the right records of the positions file.
        if (stamp) skeletonTimes.push_back({stamp->timeStamp, k});
    }
    // The binary search in Overlay depends on this order: by time, then by record index.
    std::sort(skeletonTimes.begin(), skeletonTimes.end());
}

// Follows the order in which Run writes pictures to tell where each gap landed in the video,
// counted from 0. With the frame numbers 1, 2, 5 and two frames missing before the last, the entry
// says after 2, missing 2, first repeated video frame 2.
Json GapsJson(const std::vector<FrameTime>& times, const Timeline& timeline)
{
    Json gaps = Json::array();
    std::uint64_t videoFrame = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (timeline.missingBefore[i] > 0) {
            // Looks at the frame before the gap, so the timeline must not report a gap before the
            // first frame or after a frame without a number.
            gaps.push_back({{"afterFrameNumber", *times[i - 1].frameNumber},
                            {"missing", timeline.missingBefore[i]},
                            {"firstRepeatedVideoFrame", videoFrame}});
        }
        videoFrame += timeline.missingBefore[i] + 1;
    }
    return gaps;
}

// Sets up the timeline, the size and the skeleton times, then works through the frames in
// stretches: the threads encode a stretch, and the calling thread writes it in order once all have
// finished. It needs at least one frame, since the first one gives the size.
VideoOutcome VideoExporter::Run()
{
    std::vector<FrameTime> times;
    for (const RunFrame& frame : input.frames) times.push_back({frame.frameNumber, frame.timeStampMs});
    const Timeline timeline = MakeTimeline(times, kNominalRate);
    rate = timeline.rate;
    for (const std::string& warning : timeline.warnings) outcome.warnings.push_back("colour: " + warning);
    if (!timeline.rateMeasured) outcome.warnings.push_back("colour: the run gives no time stamps: the video plays at 30 frames a second");

    // The video's size: the first frame's.
    {
        const RunFrame& first = input.frames.front();
        width = first.width;
        height = first.height;
        // The run's entry may lack the size; the bitmap's headers are asked next, and 640 x 480 is
        // the last resort. A failed read is not reported here, because Picture reads the same file
        // again and records it.
        if (width == 0 || height == 0) {
            std::vector<std::uint8_t> head;
            std::string error;
            if (ReadBytes(input.colorFolder / PathFromUtf8(first.file), 0, kBitmapHeaderSize, head, &error)) {
                if (const std::optional<BitmapInfo> info = ReadBitmapHeaders(head.data(), head.size())) {
                    width = info->width;
                    height = info->height;
                }
            }
        }
        if (width == 0 || height == 0) {
            width = 640;
            height = 480;
        }
    }
    ReadSkeletonTimes();

    MjpegAviWriter video;
    std::string error;
    // The AVI takes the rate as a fraction: 30 becomes 30 / 1, and 29.97 becomes 29970 / 1000, so
    // a fractional rate is kept to a thousandth.
    const std::uint32_t numerator = std::round(rate) == rate ? static_cast<std::uint32_t>(rate) : static_cast<std::uint32_t>(std::round(rate * 1000));
    const std::uint32_t denominator = std::round(rate) == rate ? 1 : 1000;
    if (!video.Create(output / kVideoName, width, height, numerator, denominator, &error)) {
        outcome.writeFailure = std::string(kVideoName) + " " + error;
        // The outcome is a member, so without the move the return would copy it; the exporter is
        // spent afterwards.
        return std::move(outcome);
    }

    const unsigned jobs = std::max(1u, input.jobs);
    std::vector<Buffers> buffers(jobs);
    std::vector<Slot> slots;
    std::vector<std::uint8_t> previous;
    bool scaled = false;
    // Limits how many finished JPEGs wait in memory: with 4 jobs, 16 frames at a time.
    const std::size_t stretch = kStretchPerThread * jobs;
    // The stop flag is looked at between stretches only; the stretch in hand is finished and the
    // file is still closed.
    for (std::size_t begin = 0; begin < input.frames.size() && !stop; begin += stretch) {
        const std::size_t count = std::min(stretch, input.frames.size() - begin);
        // Fresh slots, so that no JPEG or problem from the last stretch is taken for a new one.
        slots.assign(count, Slot{});
        std::vector<std::thread> threads;
        // Thread t takes every jobs-th frame from t on: with 4 jobs and 16 frames, thread 1
        // encodes 1, 5, 9 and 13, and the calling thread 0, 4, 8 and 12. A short last stretch
        // starts no thread that would have nothing to do.
        for (unsigned t = 1; t < jobs && t < count; ++t) {
            threads.emplace_back([&, t] {
                for (std::size_t i = t; i < count; i += jobs) Encode(begin + i, buffers[t], slots[i]);
            });
        }
        for (std::size_t i = 0; i < count; i += jobs) Encode(begin + i, buffers[0], slots[i]);
        // The slots may be read only after this. Joining also lets pictures and problems go out in
        // frame order, whichever thread finished first.
        for (std::thread& thread : threads) thread.join();

        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = slots[i];
            if (slot.problem) outcome.problems.push_back(*slot.problem);
            scaled = scaled || slot.scaled;
            // The steps the program never got repeat the picture before them; a frame that could not be read
            // keeps it too, so the video's time stays true.
            const auto add = [&](const std::vector<std::uint8_t>& jpeg) {
                if (video.AddFrame(jpeg, &error)) return true;
                outcome.writeFailure = std::string(kVideoName) + " " + error;
                return false;
            };
            for (std::uint32_t m = 0; m < timeline.missingBefore[begin + i] && !previous.empty(); ++m) {
                if (!add(previous)) return std::move(outcome);
            }
            if (!slot.jpeg.empty()) previous = std::move(slot.jpeg);
            // Reached when there is no earlier picture to repeat, as when the first frame cannot
            // be read: a black one takes its place and serves later failed frames until one
            // succeeds.
            if (previous.empty()) {
                std::vector<std::uint8_t> black(std::size_t{width} * height * 4, 0);
                std::vector<std::uint8_t> rgb;
                previous = jpeg::EncodeRgb(black.data(), width, height, jpeg::kVideoQuality, rgb);
            }
            if (!add(previous)) return std::move(outcome);
        }
        // Counts colour frames, the failed ones included, but not the repeats.
        done += count;
    }
    if (!video.Close(&error)) {
        outcome.writeFailure = std::string(kVideoName) + " " + error;
        return std::move(outcome);
    }
    if (scaled) {
        outcome.warnings.push_back("colour frames of another size than the first (" + std::to_string(width) + " x " +
                                   std::to_string(height) + ") are scaled to it in the video");
    }
    outcome.kind = {{"file", kVideoName},
                    {"codec", "mjpeg"},
                    {"width", width},
                    {"height", height},
                    {"rate", rate},
                    {"frames", video.Frames()},
                    {"colorFrames", input.frames.size()},
                    {"overlay", input.overlay},
                    {"repeated", GapsJson(times, timeline)}};
    return std::move(outcome);
}

}  // namespace

// Runs the whole export on the calling thread's time and returns once the threads it started are
// joined. The input must hold at least one frame.
VideoOutcome ExportColorVideo(const VideoInput& input, const fs::path& output, const std::atomic<bool>& stop,
                              std::atomic<std::uint64_t>& framesDone)
{
    VideoExporter exporter(input, output, stop, framesDone);
    return exporter.Run();
}

}  // namespace exporting
