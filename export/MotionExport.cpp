// Thread: one worker of the export.
#include "export/MotionExport.h"

#include "export/BvhFile.h"
#include "export/C3dFile.h"
#include "export/ExportFiles.h"
#include "export/SkeletonCsv.h"
#include "export/Timeline.h"
#include "export/TrcFile.h"
#include "formats/FileLayouts.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

namespace exporting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Records read at a time: about 8 MB of each of the two big files.
constexpr std::size_t kChunk = 4096;
// Handed to MakeTimeline as the rate to take when the time stamps give none.
constexpr double kNominalRate = 30.0;
// The factor from the recorded coordinates to the motion files' millimetres.
constexpr double kMillimetres = 1000.0;

// One chunk of the three files.
struct Chunk {
    // Number of the chunk's first record, counted from 0 at the start of the file. The buffers
    // hold the same range of records, so one index k serves all three, as long as the flag of the
    // optional ones is set.
    std::uint64_t first = 0;
    std::size_t count = 0;
    std::vector<std::uint8_t> positions;
    std::vector<std::uint8_t> orientations;
    std::vector<std::uint8_t> timeStamps;
    bool hasOrientations = false;
    bool hasTimeStamps = false;
};

// Exports in two passes over the same records. Scan learns what the file headers must state before
// the first frame: the frame times, the slots in use and the skeletons' bones. Write then reads
// the records again and puts out the frames. An object serves one Run, which moves the outcome
// out; it keeps references to its arguments, so they must outlive it.
class MotionExporter {
public:
    MotionExporter(const MotionInput& input, const MotionKinds& kinds, const fs::path& output,
                   const std::atomic<bool>& stop, std::atomic<std::uint64_t>& done)
        : input(input), kinds(kinds), output(output), stop(stop), done(done)
    {
    }
    MotionOutcome Run();

private:
    struct Person {
        int slot = 0;
        BvhSkeleton skeleton;
        bool usable = false;
        OutputStream bvh;
        // The last line written to the BVH file, repeated in steps where the person has no usable
        // pose.
        std::string lastLine;
        // Steps passed before the first usable pose. They are owed as copies of its line and are
        // written together with it.
        std::uint64_t pending = 0;
        // Steps filled with another step's line, the pending ones included.
        std::uint64_t held = 0;
        std::uint64_t steps = 0;
    };

    bool ReadChunk(std::uint64_t at, Chunk& chunk);
    // The record's frame time; nullopt (and a problem) when its time-stamp record is damaged.
    std::optional<FrameTime> TimeOf(const Chunk& chunk, std::size_t k);
    BvhPose PoseOf(const Chunk& chunk, std::size_t k, int slot) const;
    void Scan();
    void Write();
    bool Open(OutputStream& stream, const std::string& name);
    bool Put(OutputStream& stream, const std::string& name, const void* data, std::size_t size);
    void WriteStep(const Chunk* chunk, std::size_t k);
    void Fail(const std::string& name, const std::string& reason)
    {
        // Keeps the first failure, since later ones tend to follow from it. A nonempty text is
        // also the signal that ends Write.
        if (outcome.writeFailure.empty()) outcome.writeFailure = name + " " + reason;
    }
    std::string FileName(const fs::path& path) const { return input.folderName + "/" + Utf8Of(path.filename()); }

    const MotionInput& input;
    const MotionKinds& kinds;
    const fs::path& output;
    const std::atomic<bool>& stop;
    std::atomic<std::uint64_t>& done;
    MotionOutcome outcome;

    // One entry per kept record, so its index falls behind the record's after a damaged time
    // stamp. The timeline's missingBefore is indexed in the same way.
    std::vector<FrameTime> times;
    // One flag per scanned record, counted from input.begin. If the second of three records is
    // damaged this holds true, false, true, and the third record is entry 1 of `times`.
    std::vector<bool> kept;
    std::array<bool, kRecordedSkeletonCount> seen{};
    // The slots seen, ascending. Labels and points are both laid out by this list, so it must not
    // change once Write has begun.
    std::vector<int> slots;
    // Indexed by slot; null where Scan found no usable pose or no BVH files are wanted.
    std::vector<std::unique_ptr<Person>> people;
    Timeline timeline;

    OutputStream c3d;
    OutputStream trc;
    std::vector<std::uint8_t> c3dBytes;
    std::string trcText;
    std::vector<MarkerPoint> points;
    // Bytes of the C3D file so far, preamble included, from which the closing padding is worked
    // out.
    std::uint64_t c3dSize = 0;
    std::uint64_t step = 0;
};

// Reads the records from `at` on, at most kChunk of them: 10,000 records come as 4096, 4096 and
// 1808. Only unreadable positions make it fail. When the orientations or time stamps cannot be
// read, the problem is noted, the flag stays false and the chunk is used without them.
bool MotionExporter::ReadChunk(std::uint64_t at, Chunk& chunk)
{
    chunk.first = at;
    chunk.count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, input.end - at));
    std::string error;
    if (!ReadBytes(input.positions, at * kSkeletonRecordSize, chunk.count * kSkeletonRecordSize, chunk.positions,
                   &error)) {
        outcome.problems.push_back({FileName(input.positions), at * kSkeletonRecordSize, error});
        return false;
    }
    chunk.hasOrientations = input.orientations &&
                            ReadBytes(*input.orientations, at * kSkeletonRecordSize, chunk.count * kSkeletonRecordSize,
                                      chunk.orientations, &error);
    if (input.orientations && !chunk.hasOrientations) {
        outcome.problems.push_back({FileName(*input.orientations), at * kSkeletonRecordSize, error});
    }
    chunk.hasTimeStamps = input.timeStamps && ReadBytes(*input.timeStamps, at * kTimeStampRecordSize,
                                                        chunk.count * kTimeStampRecordSize, chunk.timeStamps, &error);
    if (input.timeStamps && !chunk.hasTimeStamps) {
        outcome.problems.push_back({FileName(*input.timeStamps), at * kTimeStampRecordSize, error});
    }
    return true;
}

// Keeps two cases apart: without time stamps the record gets an empty FrameTime and is kept, while
// a damaged one gives nullopt and the record is dropped.
std::optional<FrameTime> MotionExporter::TimeOf(const Chunk& chunk, std::size_t k)
{
    if (!chunk.hasTimeStamps) return FrameTime{};
    const std::optional<TimeStampRecord> stamp = ReadTimeStampRecord(chunk.timeStamps.data() + k * kTimeStampRecordSize);
    if (!stamp) return std::nullopt;
    return FrameTime{stamp->frameNumber, stamp->timeStamp};
}

BvhPose MotionExporter::PoseOf(const Chunk& chunk, std::size_t k, int slot) const
{
    BvhPose pose;
    const std::uint8_t* positions = chunk.positions.data() + k * kSkeletonRecordSize;
    for (int j = 0; j < kRecordedJointCount; ++j) {
        const JointEntry entry = ReadJointEntry(positions, slot, j);
        pose.joints[j] = {entry.x, entry.y, entry.z};
        // A negative state counts as not seen, which is how Scan reports it.
        pose.states[j] = std::max(entry.state, 0);
        if (chunk.hasOrientations) {
            const BoneQuaternion q = ReadBoneQuaternion(chunk.orientations.data() + k * kSkeletonRecordSize, slot, j);
            pose.bones[j] = {q.x, q.y, q.z, q.w};
        } else {
            // No rotation has an all-zero quaternion, so this marks the bone as having none.
            pose.bones[j] = {0, 0, 0, 0};
        }
    }
    return pose;
}

// The first pass. Fills `times`, `kept`, `seen` and `slots`, and feeds the skeletons for the BVH
// files. A stop is noticed between chunks.
void MotionExporter::Scan()
{
    Chunk chunk;
    for (std::uint64_t at = input.begin; at < input.end && !stop; at += chunk.count) {
        // Nothing after a record that cannot be read is taken.
        if (!ReadChunk(at, chunk)) break;
        for (std::size_t k = 0; k < chunk.count; ++k) {
            const std::optional<FrameTime> time = TimeOf(chunk, k);
            // Pushed before the damaged record is skipped, so that the flags stay in step with the
            // records.
            kept.push_back(time.has_value());
            const std::uint64_t record = chunk.first + k;
            if (!time) {
                outcome.problems.push_back({FileName(*input.timeStamps), record * kTimeStampRecordSize,
                                            "time-stamp record " + std::to_string(record + 1) +
                                                " is damaged: the frame is left out, and counted as missed"});
                continue;
            }
            times.push_back(*time);
            const std::uint8_t* positions = chunk.positions.data() + k * kSkeletonRecordSize;
            for (int slot = 0; slot < kRecordedSkeletonCount; ++slot) {
                bool any = false;
                for (int j = 0; j < kRecordedJointCount; ++j) {
                    const std::int32_t state = ReadJointEntry(positions, slot, j).state;
                    any = any || state > 0;
                    if (state < 0) {
                        // The offset reported is that of the state field itself, 12 bytes into the
                        // joint's entry.
                        outcome.problems.push_back(
                            {FileName(input.positions),
                             record * kSkeletonRecordSize + static_cast<std::uint64_t>(slot) * kSkeletonBlockSize +
                                 static_cast<std::uint64_t>(j) * kJointEntrySize + 12,
                             "the tracking state of joint " + std::to_string(j) + " of slot " + std::to_string(slot) +
                                 " in record " + std::to_string(record + 1) + " is not 0, 1 or 2: the joint is taken as not seen"});
                    }
                }
                if (!any) continue;
                // Set before the pose is tested: a person with some joints tracked but no usable
                // pose still gets markers in the C3D and TRC files, though no BVH file.
                seen[static_cast<std::size_t>(slot)] = true;
                if (!kinds.bvh) continue;
                const BvhPose pose = PoseOf(chunk, k, slot);
                if (!UsablePose(pose)) continue;
                if (!people[static_cast<std::size_t>(slot)]) {
                    people[static_cast<std::size_t>(slot)] = std::make_unique<Person>();
                    people[static_cast<std::size_t>(slot)]->slot = slot;
                }
                people[static_cast<std::size_t>(slot)]->skeleton.AddSample(pose);
                people[static_cast<std::size_t>(slot)]->usable = true;
            }
        }
        // Write adds the same counts again, so a complete export reaches twice the number of
        // records.
        done += chunk.count;
    }
    for (int slot = 0; slot < kRecordedSkeletonCount; ++slot) {
        if (seen[static_cast<std::size_t>(slot)]) slots.push_back(slot);
    }
}

bool MotionExporter::Open(OutputStream& stream, const std::string& name)
{
    std::string error;
    if (stream.Create(output / PathFromUtf8(name), &error)) return true;
    Fail(name, error);
    return false;
}

bool MotionExporter::Put(OutputStream& stream, const std::string& name, const void* data, std::size_t size)
{
    std::string error;
    if (stream.Write(data, size, &error)) return true;
    Fail(name, error);
    return false;
}

// One frame step: the record k of `chunk`, or a step the program never got (null chunk).
void MotionExporter::WriteStep(const Chunk* chunk, std::size_t k)
{
    // Raised first, so the TRC frames are numbered from 1, and steps without a record take a
    // number as well.
    ++step;
    const std::uint8_t* positions = chunk ? chunk->positions.data() + k * kSkeletonRecordSize : nullptr;
    points.clear();
    for (int slot : slots) {
        for (int j = 0; j < kRecordedJointCount; ++j) {
            MarkerPoint point;
            // Without a record the points are still pushed, as they were constructed. Each frame
            // must hold one point per label, in the labels' order.
            if (positions) {
                const JointEntry entry = ReadJointEntry(positions, slot, j);
                point.valid = entry.state > 0;
                // Negating x mirrors the space, which changes its handedness. A recorded x of 0.5
                // becomes -500 mm. The BVH poses are passed on without this change.
                point.x = static_cast<float>(-static_cast<double>(entry.x) * kMillimetres);
                point.y = static_cast<float>(static_cast<double>(entry.y) * kMillimetres);
                point.z = static_cast<float>(static_cast<double>(entry.z) * kMillimetres);
            }
            points.push_back(point);
        }
    }
    // C3D and TRC frames gather in memory until Write puts them out at the end of the chunk; BVH
    // lines go to their files at once.
    if (kinds.c3d) AppendC3dFrame(points, c3dBytes);
    if (kinds.trc) AppendTrcFrame(step, timeline.rate, points, trcText);
    for (const std::unique_ptr<Person>& person : people) {
        if (!person || !person->usable) continue;
        // Each step gives a usable person one line or one pending count, so that the file ends up
        // with the number of frames its header states.
        ++person->steps;
        std::string line;
        if (chunk) {
            const BvhPose pose = PoseOf(*chunk, k, person->slot);
            if (UsablePose(pose)) person->skeleton.AppendFrame(pose, line);
        }
        if (line.empty()) {
            // Not seen in this step: the pose before it holds (or, before the first, the first one).
            ++person->held;
            // Nothing to repeat yet. A person first usable in step 3 has two steps pending by
            // then, and that step writes its line three times.
            if (person->lastLine.empty()) {
                ++person->pending;
                continue;
            }
            line = person->lastLine;
        }
        std::string text;
        for (; person->pending > 0; --person->pending) text += line;
        text += line;
        person->lastLine = std::move(line);
        // Put has recorded the failure, and Write begins no further chunk after it.
        if (!Put(person->bvh, BvhName(person->slot), text.data(), text.size())) return;
    }
}

// The second pass. Opens the files and writes their headers from what Scan found, then replays the
// kept records with the missing steps between them, and closes the files.
void MotionExporter::Write()
{
    std::vector<std::string> labels, descriptions;
    // Slot by slot, then joint by joint: the same nesting as in WriteStep, which ties each point
    // to its label.
    for (int slot : slots) {
        for (int j = 0; j < kRecordedJointCount; ++j) {
            labels.push_back(PersonName(slot) + "_" + BvhJointName(j));
            descriptions.push_back(std::string(JointName(j)) + " of person " + PersonName(slot));
        }
    }
    if (kinds.c3d && Open(c3d, kC3dName)) {
        C3dHeader header;
        header.labels = labels;
        header.descriptions = descriptions;
        header.rate = timeline.rate;
        header.frames = timeline.steps;
        // The preamble stays in the buffer and leaves with the first chunk's frames; the TRC
        // header below does the same.
        c3dBytes = C3dPreamble(header);
    }
    if (kinds.trc && Open(trc, kTrcName)) trcText = TrcHeader(kTrcName, labels, timeline.rate, timeline.steps, "mm");
    for (const std::unique_ptr<Person>& person : people) {
        if (!person || !person->usable) continue;
        // Settled after Scan has added all its samples and before the header is made, so that
        // bones not seen whole have their length by then.
        for (const std::string& bone : person->skeleton.Settle()) {
            outcome.warnings.push_back(BvhName(person->slot) + ": the bone to " + bone +
                                       " was never seen whole: it is given 10 cm");
        }
        const std::string header = person->skeleton.Header(timeline.steps, timeline.rate);
        if (!Open(person->bvh, BvhName(person->slot)) ||
            !Put(person->bvh, BvhName(person->slot), header.data(), header.size())) {
            return;
        }
    }
    // Catches a C3D or TRC file that could not be opened, as those branches do not return
    // themselves.
    if (!outcome.writeFailure.empty()) return;

    Chunk chunk;
    std::size_t frame = 0;  // among the kept records
    // Counts from input.begin like `kept`, and not from the start of the file.
    std::uint64_t record = 0;
    for (std::uint64_t at = input.begin; at < input.end && !stop && outcome.writeFailure.empty(); at += chunk.count) {
        // The problems of a chunk were reported by the first pass.
        const std::size_t problems = outcome.problems.size();
        const bool read = ReadChunk(at, chunk);
        outcome.problems.resize(problems);
        if (!read) break;
        // The bound on `kept` holds this pass to the records Scan got through, should the first
        // pass have ended early at an unreadable chunk.
        for (std::size_t k = 0; k < chunk.count && record < kept.size(); ++k, ++record) {
            if (!kept[record]) continue;
            // The missing steps come before the record they precede: a count of 2 writes two steps
            // without data, then the record, three in all.
            for (std::uint32_t m = 0; m < timeline.missingBefore[frame]; ++m) WriteStep(nullptr, 0);
            WriteStep(&chunk, k);
            ++frame;
        }
        if (kinds.c3d) {
            c3dSize += c3dBytes.size();
            if (!Put(c3d, kC3dName, c3dBytes.data(), c3dBytes.size())) break;
            c3dBytes.clear();
        }
        if (kinds.trc) {
            if (!Put(trc, kTrcName, trcText.data(), trcText.size())) break;
            trcText.clear();
        }
        done += chunk.count;
    }
    // A stop passes through here as well: the files are finished with the frames written so far,
    // and Run then lists none of them in the outcome's kinds.
    if (!outcome.writeFailure.empty()) return;
    std::string error;
    if (kinds.c3d) {
        // The preamble is written with the first chunk; a run of no frames writes it alone.
        if (!c3dBytes.empty()) {
            c3dSize += c3dBytes.size();
            if (!Put(c3d, kC3dName, c3dBytes.data(), c3dBytes.size())) return;
        }
        // C3D files consist of 512-byte blocks; the zeros fill up the last one.
        const std::vector<std::uint8_t> padding(C3dPaddingAfter(c3dSize), 0);
        if (!Put(c3d, kC3dName, padding.data(), padding.size())) return;
        // Closing can fail too, when buffered data does not reach the disk, so it counts as a
        // write failure.
        if (!c3d.Close(&error)) return Fail(kC3dName, error);
    }
    if (kinds.trc) {
        if (!trcText.empty() && !Put(trc, kTrcName, trcText.data(), trcText.size())) return;
        if (!trc.Close(&error)) return Fail(kTrcName, error);
    }
    for (const std::unique_ptr<Person>& person : people) {
        if (person && person->usable && !person->bvh.Close(&error)) return Fail(BvhName(person->slot), error);
    }
}

// Lists the filled gaps by the frame before them: two steps missing after frame 7 give
// afterFrameNumber 7 and missing 2. Starts at 1, as a gap needs a kept record on both sides.
// Reading frameNumber relies on the timeline counting missing steps only after a frame that has a
// number.
Json GapsJson(const std::vector<FrameTime>& times, const Timeline& timeline)
{
    Json gaps = Json::array();
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (timeline.missingBefore[i] == 0) continue;
        gaps.push_back({{"afterFrameNumber", *times[i - 1].frameNumber}, {"missing", timeline.missingBefore[i]}});
    }
    return gaps;
}

MotionOutcome MotionExporter::Run()
{
    // One null entry per slot, so that Scan can index by slot.
    people.resize(kRecordedSkeletonCount);
    if (kinds.bvh && !input.orientations) {
        outcome.problems.push_back({input.folderName + "/" + "Joint_Orientation.binary", std::nullopt,
                                    "missing: the BVH files need the bone orientations, so none is written"});
    }
    Scan();
    // After a stop the times are incomplete, so no timeline is made and no file opened.
    if (stop) return std::move(outcome);
    // Needs the times of the whole range, as it settles the rate and number of steps that the
    // headers state.
    timeline = MakeTimeline(times, kNominalRate);
    for (const std::string& warning : timeline.warnings) outcome.warnings.push_back("skeleton: " + warning);
    if (!timeline.rateMeasured && !times.empty()) {
        outcome.warnings.push_back("skeleton: the time stamps do not give the rate: the motion files take 30 frames "
                                   "a second");
    }
    if (slots.empty()) outcome.warnings.push_back("no person is tracked in the skeleton frames exported");
    Write();
    // Past this point the files are complete; a failed or stopped export returns without entries
    // in `kinds`.
    if (!outcome.writeFailure.empty() || stop) return std::move(outcome);

    Json names = Json::array();
    for (int slot : slots) names.push_back(PersonName(slot));
    // The entry shared by C3D and TRC. `frames` includes the filled steps while `recordedFrames`
    // counts the kept records; `firstFrame` counts from 1, so a range beginning at record 0 says
    // 1.
    const auto motion = [&](const char* file) {
        return Json{{"file", file},
                    {"frames", timeline.steps},
                    {"recordedFrames", times.size()},
                    {"firstFrame", input.begin + 1},
                    {"rate", timeline.rate},
                    {"people", names},
                    {"points", slots.size() * kRecordedJointCount},
                    {"filled", GapsJson(times, timeline)}};
    };
    if (kinds.c3d) outcome.kinds["c3d"] = motion(kC3dName);
    if (kinds.trc) outcome.kinds["trc"] = motion(kTrcName);
    if (kinds.bvh) {
        Json files = Json::array();
        // Goes by the people with a usable pose, so it can be shorter than the list of people in
        // the C3D and TRC entries.
        for (const std::unique_ptr<Person>& person : people) {
            if (!person || !person->usable) continue;
            files.push_back({{"file", BvhName(person->slot)},
                             {"person", PersonName(person->slot)},
                             {"slot", person->slot},
                             {"frames", person->steps},
                             {"framesHeld", person->held}});
        }
        outcome.kinds["bvh"] = {{"frames", timeline.steps},
                                {"frameTime", 1.0 / timeline.rate},
                                {"filled", GapsJson(times, timeline)},
                                {"files", files}};
    }
    // Moved because `outcome` is a member, which a plain return would copy.
    return std::move(outcome);
}

}  // namespace

// Used for the file on disk, in messages and in the outcome, so that all three agree.
std::string BvhName(int slot) { return "skeleton_" + PersonName(slot) + ".bvh"; }

// Makes a new exporter per call, so nothing carries over between exports. `recordsDone` is added
// to and not reset, which leaves its starting value to the caller.
MotionOutcome ExportMotion(const MotionInput& input, const MotionKinds& kinds, const fs::path& output,
                           const std::atomic<bool>& stop, std::atomic<std::uint64_t>& recordsDone)
{
    MotionExporter exporter(input, kinds, output, stop, recordsDone);
    return exporter.Run();
}

}  // namespace exporting
