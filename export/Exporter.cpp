// Thread: the calling thread runs RunExport and waits for the workers; the workers run ExportSkeleton and
// ExportFrame, each writing only its own task's outcome, so no lock guards them but the first write failure.
#include "export/Exporter.h"

#include "export/ColorVideo.h"
#include "export/ExportFiles.h"
#include "export/ImageCodec.h"
#include "export/MotionExport.h"
#include "export/PointCloud.h"
#include "export/Progress.h"
#include "export/SkeletonCsv.h"
#include "formats/DepthPoints.h"
#include "formats/FileLayouts.h"
#include "formats/RunFrames.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"
#include "platform/Cores.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <thread>

namespace exporting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr char kSkeletonCsvName[] = "skeleton.csv";
constexpr char kSummaryName[] = "export.json";
constexpr char kColorOut[] = "color";
constexpr char kDepthOut[] = "depth";
constexpr char kCloudOut[] = "cloud";
// Skeleton records converted at a time: about 8 MB of each file.
constexpr std::size_t kSkeletonChunk = 4096;
// The longest row of skeleton.csv: three 64-bit numbers, slot, joint, name, state and seven floats.
constexpr std::uint64_t kLongestCsvRow = 3 * 21 + 2 * 3 + 16 + 9 + 7 * 16;

// Damage or a missing input: the file (relative to the run folder, with '/'), where, what. No file for a problem
// of the run as a whole; no offset where none applies.
struct Problem {
    std::string file;
    std::optional<std::uint64_t> offset;
    std::string message;
};

std::string Joined(const std::string& folder, const std::string& file) { return folder + "/" + file; }

// Pads the position to six digits: folder "color", position 7 and ".png" give "color/000007.png".
// Positions above 999999 just get longer names, and the 32 bytes hold the largest 64-bit number.
std::string NumberedName(const char* folder, std::uint64_t position, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "%06llu", static_cast<unsigned long long>(position));
    return std::string(folder) + "/" + name + extension;
}

// A kind's folder in the run, with the name it has there.
struct RunFolder {
    fs::path path;
    std::string name;
};

// A plain file of that name counts as no folder. The returned name is the spelling found on disk,
// which may differ in case from the one asked for, so messages and the summary name the real
// folder.
std::optional<RunFolder> FindFolder(const fs::path& run, const std::u16string& name)
{
    const std::optional<fs::path> found = FindEntry(run, Utf8FromUtf16(name));
    std::error_code failure;
    if (!found || !fs::is_directory(*found, failure)) return std::nullopt;
    return RunFolder{*found, Utf8Of(found->filename())};
}

// The work on one selected frame. A raw depth frame that needs both a picture and a point cloud is
// one task, so its bytes are read and decoded once.
struct FrameTask {
    FrameKind kind;
    std::size_t frame;        // in the kind's listing
    std::uint64_t position;   // 1-based in the kind
    bool png = false;
    bool cloud = false;
};

// What became of the task at the same index in tasks. The worker that took the task fills it, and
// the main thread reads it after the workers are joined.
struct FrameOutcome {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool pngWritten = false;
    // The PNG holds a depth bitmap's display image, not depth values.
    bool displayImage = false;
    bool cloudWritten = false;
    std::size_t points = 0;
    std::optional<Problem> problem;
};

// What PlanFrames found for one kind. With a folder but an empty list, the kind was either not
// asked for or holds no usable frame.
struct FrameKindPlan {
    std::optional<RunFolder> folder;
    RunFrameList list;
    std::vector<Problem> problems;
};

// PlanSkeleton fills the paths, the record range and problems before the workers start. From then
// on those stay fixed, because the table, motion and video tasks may read them at the same time.
struct SkeletonPlan {
    std::optional<RunFolder> folder;
    std::optional<fs::path> positions;
    std::optional<fs::path> orientations;
    std::optional<fs::path> timeStamps;
    // The whole records that the skeleton files present have in common, that is, the count of the
    // shortest one.
    std::uint64_t records = 0;
    // The records to export, [begin, end).
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::vector<Problem> problems;
    // Written by the worker that exports the table.
    std::vector<Problem> damage;
    std::uint64_t rows = 0;
    std::uint64_t framesWritten = 0;
    bool written = false;
};

// Whether `inner` is `outer` or lies inside it, comparing the paths as the file system resolves them (without
// regard to case on Windows, where names are compared so).
bool SameOrInside(const fs::path& inner, const fs::path& outer)
{
    // The output folder may not exist yet; weakly_canonical resolves the part of the path that
    // does and tidies up the rest, so both paths can still be compared.
    std::error_code failure;
    const fs::path a = fs::weakly_canonical(inner, failure);
    const fs::path b = fs::weakly_canonical(outer, failure);
    auto same = [](const fs::path& x, const fs::path& y) {
#ifdef _WIN32
        const std::wstring p = x.native(), q = y.native();
        return p.size() == q.size() && std::equal(p.begin(), p.end(), q.begin(), [](wchar_t c, wchar_t d) {
                   return std::towlower(c) == std::towlower(d);
               });
#else
        return x == y;
#endif
    };
    auto ai = a.begin();
    // Compares element by element, not as text, so /data/run2 is not taken to lie inside
    // /data/run. For inner /data/run/out and outer /data/run the elements of outer match and the
    // answer is true; swapped, inner runs out at "out" and the answer is false.
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;
        if (ai == a.end() || !same(*ai, *bi)) return false;
    }
    return true;
}

class RunExporter {
public:
    RunExporter(const ExportOptions& options, std::ostream& out, std::ostream& err)
        : options(options), out(out), err(err)
    {
    }
    int Run();

private:
    // No kind named: the skeleton table and the pictures. Point clouds, many times larger, and the motion files
    // and the video only when asked for.
    bool NoKindNamed() const
    {
        return !options.skeleton && !options.color && !options.depth && !options.cloud && !Motion().Any() &&
               !options.video;
    }
    bool WantsSkeleton() const { return options.skeleton || NoKindNamed(); }
    bool WantsColor() const { return options.color || NoKindNamed(); }
    bool WantsDepth() const { return options.depth || NoKindNamed(); }
    MotionKinds Motion() const { return {options.c3d, options.trc, options.bvh}; }
    // Positions count from 1 and both ends belong to the range: frames 10 to 20 select 11
    // positions. Without a last frame the range is open at the end.
    bool Selected(std::uint64_t position) const
    {
        return position >= options.firstFrame && (!options.lastFrame || position <= *options.lastFrame);
    }
    void ReadManifest();
    void PlanSkeleton();
    void PlanFrames(FrameKind kind, FrameKindPlan& plan, const std::u16string& folderName, bool asked);
    void PlanTasks();
    // The most the planned export can write, and a note of it on `out` when that is a lot.
    void SayLargeOutput() const;
    bool MakeOutputFolders();
    // A worker's buffers, kept for its next frame. Owned by the worker's own loop rather than thread_local: the
    // mingw runtime can run thread_local destructors after the thread's storage is gone, which crashes at exit.
    struct WorkerBuffers {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> values;
        std::vector<std::uint8_t> ply;
        std::vector<std::uint8_t> encoding;
    };

    void Work();
    void DoTask(std::size_t task, WorkerBuffers& buffers);
    // A problem with a frame, naming the index line that lists it.
    Problem FrameProblem(const FrameKindPlan& plan, const RunFrame& frame, std::uint64_t offset,
                         const std::string& message) const;
    void ExportSkeleton();
    void ExportMotionFiles();
    void ExportVideoFile();
    void ExportFrame(const FrameTask& task, FrameOutcome& outcome, WorkerBuffers& buffers);
    [[nodiscard]] bool Write(const std::string& name, const std::vector<std::uint8_t>& bytes);
    void NoteWriteFailure(const std::string& name, const std::string& reason);
    std::vector<Problem> AllProblems() const;
    // Everything was exported, from a run that the recorder finished.
    bool Complete(const std::vector<Problem>& problems) const { return problems.empty() && !runUnfinished; }
    Json FramesJson(FrameKind kind, bool cloud) const;
    void WriteSummary(const std::vector<Problem>& problems);
    void Report(const std::vector<Problem>& problems) const;

    const ExportOptions& options;
    std::ostream& out;
    std::ostream& err;
    fs::path run;
    fs::path output;

    std::optional<RunManifest> manifest;
    // Run.json says the run was cut short (the program was stopped before it finished the run's files).
    bool runUnfinished = false;
    ManifestProjection projection;
    std::vector<Problem> manifestProblems;
    std::vector<Problem> runProblems;
    std::vector<std::string> warnings;

    SkeletonPlan skeleton;
    FrameKindPlan color;
    FrameKindPlan depth;
    bool exportSkeleton = false;
    bool exportColor = false;
    bool exportDepth = false;
    bool exportCloud = false;
    bool exportMotion = false;
    MotionOutcome motion;
    bool exportVideo = false;
    // Copies of the selected colour frames without the background ones, in listing order.
    std::vector<RunFrame> videoFrames;
    VideoOutcome video;

    // Tasks that take a whole kind at once (the skeleton table, the motion files), done before the frames.
    std::vector<void (RunExporter::*)()> wholeTasks;
    // tasks and outcomes run in parallel, index for index. Both reach their final size in
    // PlanTasks, so the workers can hold references into them without a lock.
    std::vector<FrameTask> tasks;
    std::vector<FrameOutcome> outcomes;
    std::uint64_t totalFrames = 0;

    // One counter hands out both lists: numbers below wholeTasks.size() are whole-run tasks, the
    // rest are frame tasks.
    std::atomic<std::size_t> nextTask{0};
    std::atomic<std::uint64_t> framesDone{0};
    // Raised by the first write failure. Workers look at it before they take up a task and the
    // long loops look at it between steps, so the export ends soon after, for example, the disk is
    // full.
    std::atomic<bool> stopped{false};
    std::mutex failureMutex;
    std::string writeFailure;
    // What a whole-run task (the skeleton table, the motion files, the video) could not do, under failureMutex.
    std::vector<Problem> taskProblems;
};

// A run without a manifest is exported with the default projection and without a problem. An
// unreadable or malformed manifest is recorded as a problem and the export goes on, so the result
// is incomplete but the frames are still written. This must come before PlanFrames, which takes
// the recorded frame sizes from the manifest.
void RunExporter::ReadManifest()
{
    const std::optional<fs::path> path = FindEntry(run, Utf8FromUtf16(kRunManifestFileName));
    if (!path) return;
    const std::string name = Utf8Of(path->filename());
    std::string text, error;
    if (!ReadText(*path, text, &error)) {
        manifestProblems.push_back({name, std::nullopt, error});
        return;
    }
    std::optional<std::uint64_t> offset;
    manifest = ParseRunManifest(text, &error, &offset);
    if (!manifest) {
        manifestProblems.push_back({name, offset, error + "; the run is exported without it"});
        return;
    }
    if (!manifest->complete) {
        // Noted as a warning, yet Complete also looks at this flag, so the exit code is a failure
        // even when no problem is listed.
        runUnfinished = true;
        warnings.push_back(name + " says the run did not finish (the program was stopped before it closed the "
                                  "run's files): its last frames may be missing, and the export is not complete");
    }
    // The projection is checked on its own: a manifest whose projection is refused still supplies
    // the frame sizes and the finished state.
    if (DepthProjection::Usable(manifest->projection)) {
        projection = manifest->projection;
    } else {
        manifestProblems.push_back({name, std::nullopt, "its projection cannot be used; the point clouds use the "
                                                        "program's own"});
    }
}

// Works from file sizes alone and reads no record. It checks each of the three files for whole
// records, takes the shortest as the common length, and turns the frames asked for into a record
// range. The problems it notes are reported later only when the table or a motion file is wanted.
void RunExporter::PlanSkeleton()
{
    skeleton.folder = FindFolder(run, kSkeletonFolderName);
    if (!skeleton.folder) return;
    const std::string& folderName = skeleton.folder->name;
    struct File {
        const char16_t* name;
        std::optional<fs::path>* path;
        std::size_t recordSize;
    };
    // Pairs each file with the plan member that receives its path; the address of that member also
    // tells the loop below which file is the indispensable one.
    const File files[] = {{kJointPositionFileName, &skeleton.positions, kSkeletonRecordSize},
                          {kJointOrientationFileName, &skeleton.orientations, kSkeletonRecordSize},
                          {kTimeStampFileName, &skeleton.timeStamps, kTimeStampRecordSize}};
    std::optional<std::uint64_t> fewest;
    std::string fewestName;
    std::size_t fewestRecordSize = 0;
    std::uint64_t most = 0;
    for (const File& file : files) {
        const std::string name = Utf8FromUtf16(file.name);
        const std::optional<fs::path> path = FindEntry(skeleton.folder->path, name);
        const std::optional<std::uint64_t> size = path ? FileSize(*path) : std::nullopt;
        if (!size) {
            skeleton.problems.push_back({Joined(folderName, name), std::nullopt,
                                         file.path == &skeleton.positions
                                             ? std::string("missing: there is no skeleton table without it")
                                             : std::string("missing: its columns stay empty")});
            continue;
        }
        *file.path = path;
        // Rounds down to whole records. With 100-byte records, a 250-byte file holds 2; the
        // problem then names byte 200 and says the file ends within record 3, with 50 of its 100
        // bytes.
        const std::uint64_t records = *size / file.recordSize;
        if (*size % file.recordSize != 0) {
            skeleton.problems.push_back({Joined(folderName, Utf8Of(path->filename())), records * file.recordSize,
                                         "the file ends within record " + std::to_string(records + 1) + " (" +
                                             std::to_string(*size % file.recordSize) + " of its " +
                                             std::to_string(file.recordSize) + " bytes)"});
        }
        // The strict comparison keeps the first file when two are equally short, so the message
        // below names one file. Missing files have been skipped and do not count as length zero.
        if (!fewest || records < *fewest) {
            fewest = records;
            fewestName = Joined(folderName, Utf8Of(path->filename()));
            fewestRecordSize = file.recordSize;
        }
        most = std::max(most, records);
    }
    // Without positions the record range stays 0 to 0 and PlanTasks plans neither the table nor
    // the motion files.
    if (!skeleton.positions) return;
    skeleton.records = fewest.value_or(0);
    // Files of 100, 100 and 90 records give a range of at most 90, with the problem placed at the
    // end of record 90 in the short file.
    if (most > skeleton.records) {
        skeleton.problems.push_back({fewestName, skeleton.records * fewestRecordSize,
                                     "holds only " + std::to_string(skeleton.records) +
                                         " whole records where another skeleton file holds " + std::to_string(most) +
                                         ": the frames after it are left out"});
    }
    // Turns the 1-based range with both ends included into a 0-based one without its end. Frames
    // 101 to 200 of 150 records give begin 100 and end 150. firstFrame must be at least 1, since
    // the subtraction is unsigned.
    skeleton.begin = std::min(options.firstFrame - 1, skeleton.records);
    skeleton.end = std::min(options.lastFrame.value_or(skeleton.records), skeleton.records);
    // Keeps end - begin from wrapping around when the last frame lies before the first; the range
    // is then empty.
    skeleton.end = std::max(skeleton.end, skeleton.begin);
}

// Looks up the folder even when the kind is not asked for, because Run needs it to recognise a
// recorded run and to keep the output out of it. Listing the files and reading the index happen
// only for a kind that is asked for.
void RunExporter::PlanFrames(FrameKind kind, FrameKindPlan& plan, const std::u16string& folderName, bool asked)
{
    plan.folder = FindFolder(run, folderName);
    if (!plan.folder || !asked) return;
    const std::vector<FolderFile> files = ListFiles(plan.folder->path);
    std::optional<std::string> index;
    const std::string indexName = FrameIndexFileName(kind);
    if (const std::optional<fs::path> path = FindEntry(plan.folder->path, indexName)) {
        std::string text, error;
        if (ReadText(*path, text, &error)) {
            index = std::move(text);
        } else {
            // An index that exists but cannot be read is a problem, and the listing goes on as if
            // there were none.
            plan.problems.push_back({Joined(plan.folder->name, indexName), std::nullopt, error});
        }
    }
    std::optional<FrameSize> recorded;
    const ManifestKind* recordedKind = !manifest ? nullptr : kind == FrameKind::Color ? &manifest->color : &manifest->depth;
    // The manifest's size is passed on only if it says this kind was recorded; otherwise the
    // listing has to do without a size from the manifest.
    if (recordedKind && recordedKind->recorded) recorded = FrameSize{recordedKind->width, recordedKind->height};
    plan.list = ListRunFrames(kind, files, index ? &*index : nullptr, recorded);
    for (const RunFrameProblem& problem : plan.list.problems) {
        plan.problems.push_back({Joined(plan.folder->name, problem.file), problem.offset, problem.message});
    }
    warnings.insert(warnings.end(), plan.list.warnings.begin(), plan.list.warnings.end());
}

// Turns the plans and the options into the work list, the total for the progress bar and the
// messages about kinds that cannot be delivered. It runs once, after the manifest, skeleton and
// frame plans are complete and before a worker starts.
void RunExporter::PlanTasks()
{
    // Point clouds need depth values, which bitmaps do not hold, so one raw frame is enough to
    // make the cloud export possible.
    const bool hasRawDepth = std::any_of(depth.list.frames.begin(), depth.list.frames.end(),
                                         [](const RunFrame& f) { return f.fileFormat == FrameFileFormat::Raw; });
    exportSkeleton = skeleton.positions && WantsSkeleton();
    exportColor = !color.list.frames.empty() && WantsColor();
    exportDepth = !depth.list.frames.empty() && WantsDepth();
    exportCloud = hasRawDepth && options.cloud;

    exportMotion = skeleton.positions && Motion().Any();
    // Tests the options themselves and not WantsSkeleton: a kind the user named must exist, while
    // a kind that is merely part of the default set may be absent without a problem.
    if ((options.skeleton || Motion().Any()) && !skeleton.folder) {
        runProblems.push_back({"", std::nullopt, "the run has no skeleton data (no Skel folder)"});
    }
    if (options.video) {
        for (std::size_t i = 0; i < color.list.frames.size(); ++i) {
            // The position is taken before background frames are dropped, so a frame range means
            // the same frames for the video as for the numbered pictures.
            if (Selected(i + 1) && !color.list.frames[i].background) videoFrames.push_back(color.list.frames[i]);
        }
        exportVideo = !videoFrames.empty();
    }
    if ((options.color || options.video) && color.list.frames.empty()) {
        runProblems.push_back({"", std::nullopt, color.folder ? "the run's Color folder holds no colour frames"
                                                              : "the run has no colour frames (no Color folder)"});
    }
    if ((options.depth || options.cloud) && depth.list.frames.empty()) {
        runProblems.push_back({"", std::nullopt, depth.folder ? "the run's Depth folder holds no depth frames"
                                                              : "the run has no depth frames (no Depth folder)"});
    } else if (options.cloud && !hasRawDepth) {
        // Reached only when depth frames exist, so the user gets one reason: either no depth
        // frames at all, or frames of the wrong format.
        runProblems.push_back({"", std::nullopt,
                               "the run's depth frames are bitmaps, display images without depth values: no point "
                               "cloud can be made (record depth as \"Binary\" for them)"});
    }

    if (exportSkeleton) {
        // totalFrames is the sum of the steps the tasks add to framesDone. For 100 selected
        // records, the table adds 100 and the motion files 200; with 50 frame tasks the total is
        // 350. A new kind of task has to add the same amount in both places, or the bar ends short
        // of or past its end.
        totalFrames += skeleton.end - skeleton.begin;
        wholeTasks.push_back(&RunExporter::ExportSkeleton);
    }
    if (exportMotion) {
        // Two passes over the records.
        totalFrames += 2 * (skeleton.end - skeleton.begin);
        wholeTasks.push_back(&RunExporter::ExportMotionFiles);
    }
    if (exportVideo) {
        totalFrames += videoFrames.size();
        wholeTasks.push_back(&RunExporter::ExportVideoFile);
    }
    auto add = [&](FrameKind kind, const FrameKindPlan& plan, bool png, bool cloud) {
        for (std::size_t i = 0; i < plan.list.frames.size(); ++i) {
            if (!Selected(i + 1)) continue;
            FrameTask task{kind, i, i + 1};
            task.png = png;
            // A folder can mix raw frames and bitmaps, so the cloud is decided per frame. When
            // clouds alone are asked for, a bitmap frame is left with nothing to do and gets no
            // task.
            task.cloud = cloud && plan.list.frames[i].fileFormat == FrameFileFormat::Raw;
            if (!task.png && !task.cloud) continue;
            tasks.push_back(task);
        }
    };
    if (exportColor) add(FrameKind::Color, color, true, false);
    // A single call with both flags makes one task a frame; two calls would read the raw frames
    // twice and count them twice in the progress.
    if (exportDepth || exportCloud) add(FrameKind::Depth, depth, exportDepth, exportCloud);
    totalFrames += tasks.size();
    // Sized here, on the main thread, because growing the vector later would move outcomes that
    // workers are writing to.
    outcomes.resize(tasks.size());

    // Looks at the planned tasks and not the whole listing, so bitmaps outside the selected frames
    // cause no warning.
    if (exportDepth && std::any_of(tasks.begin(), tasks.end(), [&](const FrameTask& t) {
            return t.kind == FrameKind::Depth && depth.list.frames[t.frame].fileFormat == FrameFileFormat::Bitmap;
        })) {
        warnings.push_back("depth bitmaps hold the coloured picture the program showed, not depth values: their PNG "
                           "files in depth/ are 8-bit RGB pictures");
    }
    // Tells an empty selection from an empty run. Asking for frames 500 to 600 of a run with 200
    // depth frames gives "none of the run's 200 depth frames lies in the frames asked for"; this
    // is a warning and does not make the export incomplete.
    const auto noneSelected = [&](bool exported, std::uint64_t selected, std::uint64_t inRun, const char* kind) {
        if (exported && selected == 0) {
            warnings.push_back(std::string("none of the run's ") + std::to_string(inRun) + " " + kind +
                               " frames lies in the frames asked for");
        }
    };
    const auto selectedOf = [&](FrameKind kind) {
        return static_cast<std::uint64_t>(
            std::count_if(tasks.begin(), tasks.end(), [&](const FrameTask& t) { return t.kind == kind; }));
    };
    noneSelected(exportSkeleton || exportMotion, skeleton.end - skeleton.begin, skeleton.records, "skeleton");
    noneSelected(exportColor, selectedOf(FrameKind::Color), color.list.frames.size(), "colour");
    noneSelected(exportDepth || exportCloud, selectedOf(FrameKind::Depth), depth.list.frames.size(), "depth");
}

// Adds up pictures, point clouds and the skeleton table from the plan, so it needs PlanTasks
// first, and it runs before the output folder is made. It informs and does not stop the export,
// even when the drive has less room than the sum.
void RunExporter::SayLargeOutput() const
{
    // Bounds, not guesses: a PNG picture is at most about its samples, a point cloud 12 bytes a pixel with a
    // reading, a table row kLongestCsvRow bytes.
    std::uint64_t pictures = 0, clouds = 0;
    for (const FrameTask& task : tasks) {
        const RunFrame& frame = (task.kind == FrameKind::Color ? color : depth).list.frames[task.frame];
        const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
        // Three bytes a pixel for RGB, two for 16-bit depth. A 640 x 480 frame counts 921600 bytes
        // as a colour picture, 614400 as raw depth and, on the next line, 3686700 as a point
        // cloud, where the 300 leave room for the file's header.
        if (task.png) pictures += pixels * (task.kind == FrameKind::Color || frame.fileFormat == FrameFileFormat::Bitmap ? 3 : 2);
        if (task.cloud) clouds += pixels * 12 + 300;
    }
    const std::uint64_t table = exportSkeleton ? (skeleton.end - skeleton.begin) * kRecordedSkeletonCount *
                                                     kRecordedJointCount * kLongestCsvRow
                                               : 0;
    const std::uint64_t total = pictures + clouds + table;
    if (total <= options.largeOutput) return;
    const auto size = [](std::uint64_t bytes) {
        char text[32];
        // Decimal units: 2500000000 bytes show as "2.50 GB" and 45000000 as "45.0 MB".
        if (bytes >= 1000ull * 1000 * 1000) {
            std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
        } else {
            std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
        }
        return std::string(text);
    };
    out << "pavoret-export: this export may write up to " << size(total) << " into " << options.outFolder;
    if (clouds > 0) out << " (point clouds: up to " << size(clouds) << ")";
    std::error_code failure;
    fs::path existing = output;
    // The free space can be asked only of a path that exists, so this climbs from the output
    // folder to its nearest existing parent. A root is its own parent and ends the loop; a
    // relative name with no existing part ends up empty, and the current folder is asked instead.
    while (!existing.empty() && existing != existing.parent_path() && !fs::exists(existing, failure)) {
        existing = existing.parent_path();
    }
    const fs::space_info space = fs::space(existing.empty() ? fs::path(".") : existing, failure);
    // When the drive cannot be asked, the note simply leaves out the free space.
    if (!failure && space.available < total) out << "; the drive has " << size(space.available) << " free";
    out << "\n" << std::flush;
}

// Makes the output folder and the subfolders that the planned tasks will fill, so an export
// without clouds leaves no empty cloud folder. On false Run starts no workers; the reason is
// already noted as the write failure.
bool RunExporter::MakeOutputFolders()
{
    const auto make = [&](const fs::path& path) {
        std::error_code failure;
        fs::create_directories(path, failure);
        std::error_code status;
        // The test is whether a folder is there now, because create_directories also returns
        // false, without an error, for a folder that already exists. With a plain file of that
        // name and no error code, the message says that a file is in the way.
        if (!fs::is_directory(path, status)) {
            const std::error_code& reason = failure ? failure : status;
            NoteWriteFailure(Utf8Of(path), "cannot be created: " + (reason ? reason.message() : std::string("a file is in the way")));
            return false;
        }
        return true;
    };
    if (!make(output)) return false;
    bool colorFrames = false, depthFrames = false, cloudFrames = false;
    for (const FrameTask& task : tasks) {
        colorFrames = colorFrames || task.kind == FrameKind::Color;
        // A depth task may exist for its cloud alone and then needs no depth folder. Colour tasks
        // are planned with their picture, so their kind is enough.
        depthFrames = depthFrames || (task.kind == FrameKind::Depth && task.png);
        cloudFrames = cloudFrames || task.cloud;
    }
    return (!colorFrames || make(output / kColorOut)) && (!depthFrames || make(output / kDepthOut)) &&
           (!cloudFrames || make(output / kCloudOut));
}

// Keeps the first failure and drops later ones, which tend to follow from the same cause. Safe to
// call from several workers; the flag is raised for later failures too, which changes nothing.
void RunExporter::NoteWriteFailure(const std::string& name, const std::string& reason)
{
    std::lock_guard<std::mutex> guard(failureMutex);
    if (writeFailure.empty()) writeFailure = name + " " + reason;
    stopped = true;
}

// name is relative to the output folder, in UTF-8 with '/'. A failure is noted here and stops the
// whole export, so callers only record whether their file was written.
bool RunExporter::Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::string error;
    if (!WriteFile(output / PathFromUtf8(name), bytes.data(), bytes.size(), &error)) {
        NoteWriteFailure(name, error);
        return false;
    }
    return true;
}

// Writes the table in chunks so that memory stays bounded for long runs. For each chunk it reads
// the same record range from the three files, appends the rows to text and writes them out. Damage
// in the input is collected and the table goes on where it can; a failure to write ends the task
// and the export.
void RunExporter::ExportSkeleton()
{
    const std::string folderName = skeleton.folder->name;
    OutputStream csv;
    std::string error;
    if (!csv.Create(output / kSkeletonCsvName, &error)) {
        NoteWriteFailure(kSkeletonCsvName, error);
        return;
    }
    // The header waits in text and goes out together with the first chunk.
    std::string text = SkeletonCsvHeader();
    std::vector<std::uint8_t> positions, orientations, timeStamps;
    std::vector<SkeletonDamage> damage;
    for (std::uint64_t at = skeleton.begin; at < skeleton.end && !stopped;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kSkeletonChunk, skeleton.end - at));
        // Gives the chunk's bytes from one file, or null when the file is missing or the read
        // fails. The chunk's offset follows from the record number: with 100-byte records, record
        // 4096 starts at byte 409600. The vectors are declared outside the loop so their storage
        // is used again.
        const auto read = [&](const std::optional<fs::path>& path, std::size_t recordSize,
                              std::vector<std::uint8_t>& bytes) -> const std::uint8_t* {
            if (!path) return nullptr;
            std::string readError;
            if (!ReadBytes(*path, at * recordSize, count * recordSize, bytes, &readError)) {
                skeleton.damage.push_back({Joined(folderName, Utf8Of(path->filename())), at * recordSize, readError});
                return nullptr;
            }
            return bytes.data();
        };
        const std::uint8_t* p = read(skeleton.positions, kSkeletonRecordSize, positions);
        const std::uint8_t* o = read(skeleton.orientations, kSkeletonRecordSize, orientations);
        const std::uint8_t* t = read(skeleton.timeStamps, kTimeStampRecordSize, timeStamps);
        // Rows cannot be made without positions, so the table ends before this chunk. The damage
        // is already recorded and the rows written so far are kept. A null for the other two files
        // is passed on and does not end the table.
        if (!p) break;
        const SkeletonRows appended = AppendSkeletonRows(p, o, t, count, at, text, damage);
        skeleton.rows += appended.rows;
        skeleton.framesWritten += appended.frames;
        if (!csv.Write(text.data(), text.size(), &error)) {
            NoteWriteFailure(kSkeletonCsvName, error);
            return;
        }
        // Emptied after it is written; otherwise the next chunk would write the same rows again.
        text.clear();
        at += count;
        framesDone += count;
    }
    // Text is left here only if no chunk was written, as with an empty selection or a failed first
    // read. The file then holds the header alone.
    if (!text.empty() && !csv.Write(text.data(), text.size(), &error)) {
        NoteWriteFailure(kSkeletonCsvName, error);
        return;
    }
    // Buffered data may fail only now, so the table does not count as written before Close
    // succeeds.
    if (!csv.Close(&error)) {
        NoteWriteFailure(kSkeletonCsvName, error);
        return;
    }
    for (const SkeletonDamage& d : damage) skeleton.damage.push_back({Joined(folderName, d.file), d.offset, d.message});
    // Also reached when the loop ended early, so rows and framesWritten, not the selected range,
    // say how much the table holds.
    skeleton.written = true;
}

Problem RunExporter::FrameProblem(const FrameKindPlan& plan, const RunFrame& frame, std::uint64_t offset,
                                  const std::string& message) const
{
    // Tells the kind by the address of the plan, so callers must pass the member color or depth
    // itself and not a copy.
    const FrameKind kind = &plan == &color ? FrameKind::Color : FrameKind::Depth;
    std::string text = message;
    if (frame.indexLine > 0) text += " (the frame of " + FrameIndexFileName(kind) + " line " + std::to_string(frame.indexLine) + ")";
    return Problem{Joined(plan.folder->name, frame.file), offset, text + ": the frame is left out"};
}

// Hands the planned paths and range to ExportMotion, along with the stop flag and the progress
// counter. Orientations and time stamps may be absent; positions are there, or PlanTasks would not
// have added this task.
void RunExporter::ExportMotionFiles()
{
    MotionInput input;
    input.folderName = skeleton.folder->name;
    input.positions = *skeleton.positions;
    input.orientations = skeleton.orientations;
    input.timeStamps = skeleton.timeStamps;
    input.begin = skeleton.begin;
    input.end = skeleton.end;
    motion = ExportMotion(input, Motion(), output, stopped, framesDone);
    if (!motion.writeFailure.empty()) {
        // "file reason": the exported files' names hold no blank.
        const std::size_t blank = motion.writeFailure.find(' ');
        // Splits at the first blank because NoteWriteFailure joins the two parts with a blank
        // again. Without a blank, find gives npos, the whole text becomes the name and the reason
        // is empty.
        NoteWriteFailure(motion.writeFailure.substr(0, blank),
                         blank == std::string::npos ? "" : motion.writeFailure.substr(blank + 1));
    }
}

// Runs as one whole task, on one worker of this class, and passes a job count for the threads of
// the video export itself.
void RunExporter::ExportVideoFile()
{
    VideoInput input;
    input.colorFolder = color.folder->path;
    input.colorFolderName = color.folder->name;
    input.frames = videoFrames;
    input.overlay = options.overlay;
    input.depthToColor = options.depthToColor;
    if (skeleton.folder) input.skeletonFolderName = skeleton.folder->name;
    // Joints can be matched to pictures only by time, so positions and time stamps are passed
    // together or not at all. The count is that of the whole run, not of the selected range.
    if (skeleton.positions && skeleton.timeStamps) {
        input.positions = skeleton.positions;
        input.timeStamps = skeleton.timeStamps;
        input.skeletonRecords = skeleton.records;
    }
    // Zero jobs stands for as many as there are usable cores, as in Work.
    input.jobs = options.jobs ? options.jobs : platform::UsableCores();
    video = ExportColorVideo(input, output, stopped, framesDone);
    if (!video.writeFailure.empty()) {
        const std::size_t blank = video.writeFailure.find(' ');
        NoteWriteFailure(video.writeFailure.substr(0, blank),
                         blank == std::string::npos ? "" : video.writeFailure.substr(blank + 1));
    }
}

// Reads the frame's bytes, then takes one of three ways: a bitmap is decoded and encoded as RGB,
// raw colour is encoded as it is, and raw depth becomes 16-bit values for the picture, the point
// cloud or both. Damaged input sets the outcome's problem and costs this frame; a failed write
// stops the export through Write.
void RunExporter::ExportFrame(const FrameTask& task, FrameOutcome& outcome, WorkerBuffers& buffers)
{
    const FrameKindPlan& plan = task.kind == FrameKind::Color ? color : depth;
    const RunFrame& frame = plan.list.frames[task.frame];
    const fs::path source = plan.folder->path / PathFromUtf8(frame.file);
    std::vector<std::uint8_t>& bytes = buffers.bytes;
    std::string error;
    // Several frames may share one file, so the frame is read by its offset and size and not as a
    // whole file.
    if (!ReadBytes(source, frame.offset, static_cast<std::size_t>(frame.size), bytes, &error)) {
        outcome.problem = FrameProblem(plan, frame, frame.offset, error);
        return;
    }
    const char* pngFolder = task.kind == FrameKind::Color ? kColorOut : kDepthOut;
    // An encoder that gives nothing back (no memory for the picture) costs this frame alone.
    const auto writePicture = [&](const std::vector<std::uint8_t>& encoded) {
        if (encoded.empty()) {
            outcome.problem = FrameProblem(plan, frame, frame.offset, "its picture cannot be encoded as PNG");
            return false;
        }
        return Write(NumberedName(pngFolder, task.position, ".png"), encoded);
    };

    if (frame.fileFormat == FrameFileFormat::Bitmap) {
        RunFrameProblem damage;
        // The size reported for a bitmap comes from the decoded picture, not from the listing. The
        // damage names the place and cause within the file.
        const std::optional<BitmapFrame> picture = ReadBitmapFrame(frame, bytes.data(), bytes.size(), &damage);
        if (!picture) {
            outcome.problem = FrameProblem(plan, frame, damage.offset, damage.message);
            return;
        }
        outcome.width = picture->width;
        outcome.height = picture->height;
        // The summary uses this to mark the picture as a display image, so nobody reads its
        // colours as millimetres.
        outcome.displayImage = task.kind == FrameKind::Depth;
        outcome.pngWritten = writePicture(png::EncodeRgb(picture->pixels, picture->width, picture->height, &buffers.encoding));
        // PlanTasks plans clouds for raw frames alone, so a bitmap has no further step.
        return;
    }

    outcome.width = frame.width;
    outcome.height = frame.height;
    if (task.kind == FrameKind::Color) {
        outcome.pngWritten = writePicture(png::EncodeRgb(bytes.data(), frame.width, frame.height, &buffers.encoding));
        return;
    }
    // The first width x height little-endian values of the frame, width a row.
    std::vector<std::uint16_t>& values = buffers.values;
    // The frame's size must cover two bytes for each of these values, since the loop below indexes
    // the bytes without a check. Values left from the worker's last frame are all overwritten.
    values.resize(std::size_t{frame.width} * frame.height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Built from single bytes, so the result does not depend on the machine's byte order: the
        // bytes 0x10 and 0x27 give 0x2710, which is 10000.
        values[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    if (task.png) {
        outcome.pngWritten = writePicture(png::EncodeGrey16(values.data(), frame.width, frame.height, 0, &buffers.encoding));
    }
    // A failed write of the picture has raised stopped, and the cloud is then skipped. A picture
    // that could not be encoded has not, so its cloud is still made.
    if (task.cloud && !stopped) {
        std::string comment = "Pavoret depth frame " + std::to_string(task.position);
        if (frame.frameNumber) comment += ", sensor frame " + std::to_string(*frame.frameNumber);
        if (frame.timeStampMs) comment += ", " + std::to_string(*frame.timeStampMs) + " ms";
        // Made for each frame because the projection depends on the frame's width and height.
        const DepthProjection projector(projection, frame.width, frame.height);
        std::vector<std::uint8_t>& ply = buffers.ply;
        outcome.points = DepthFramePly(projector, values.data(), frame.width, frame.height, comment, ply);
        outcome.cloudWritten = Write(NumberedName(kCloudOut, task.position, ".ply"), ply);
    }
}

// Maps a number from nextTask to its work: with 2 whole tasks, 0 and 1 are those and 5 is
// tasks[3]. An exception must not leave this method, because one that escapes a thread ends the
// program.
void RunExporter::DoTask(std::size_t task, WorkerBuffers& buffers)
{
    const bool whole = task < wholeTasks.size();
    const std::size_t frame = whole ? 0 : task - wholeTasks.size();
    try {
        if (whole) {
            (this->*wholeTasks[task])();
            return;
        }
        ExportFrame(tasks[frame], outcomes[frame], buffers);
    } catch (const std::exception& failure) {
        // Out of memory, most likely: this piece of the export is lost, the others go on.
        const std::string reason = std::string("cannot be exported: ") + failure.what();
        if (whole) {
            // Several whole tasks can fail at the same time and share this list. A frame's problem
            // below goes to a slot that belongs to this worker and needs no lock.
            std::lock_guard<std::mutex> guard(failureMutex);
            taskProblems.push_back({"", std::nullopt, "a file of the whole run " + reason});
        } else {
            const FrameKindPlan& plan = tasks[frame].kind == FrameKind::Color ? color : depth;
            outcomes[frame].problem = FrameProblem(plan, plan.list.frames[tasks[frame].frame], 0, reason);
        }
    }
    // Counted after a failure too, so the bar still reaches its end. Whole tasks add their own
    // records while they run.
    if (!whole) ++framesDone;
}

// Starts the workers, draws the progress from the calling thread while they run, and returns once
// they have been joined. The workers use this method's local variables by reference, so it must
// not return before the joins.
void RunExporter::Work()
{
    const std::size_t work = tasks.size() + wholeTasks.size();
    unsigned threads = options.jobs ? options.jobs : platform::UsableCores();
    // No more threads than pieces of work, but at least one: with nothing to do, that one finds no
    // task, counts itself out and lets the wait below end.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(work, 1)));

    std::mutex mutex;
    std::condition_variable finished;
    // Set to the full number before the first thread starts. Counting up as threads start could
    // let the wait see zero while others are still to come.
    unsigned running = threads;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            WorkerBuffers buffers;
            // nextTask++ is atomic, so no two workers get the same number. Whole tasks have the
            // lowest numbers and start first, which keeps a long one from being left for the end.
            // Once stopped is raised, a number just drawn is dropped and its outcome stays empty.
            for (std::size_t task = nextTask++; task < work && !stopped; task = nextTask++) DoTask(task, buffers);
            std::lock_guard<std::mutex> guard(mutex);
            --running;
            finished.notify_all();
        });
    }
    const auto started = std::chrono::steady_clock::now();
    const auto draw = [&] {
        if (!options.progress) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The carriage return draws over the last line, and the escape sequence clears what a
        // longer line left behind.
        err << '\r' << ProgressLine(framesDone, totalFrames, seconds) << "\x1b[K" << std::flush;
    };
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Wakes when the last worker reports or after 200 ms, whichever is first; the predicate
        // covers wake-ups without a cause and workers that finished before the wait began.
        while (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; })) {
            // Released while drawing, so that a slow terminal does not hold up workers that want
            // to report their end.
            lock.unlock();
            draw();
            lock.lock();
        }
    }
    // After the joins, what the workers wrote is visible to this thread, so the summary can read
    // outcomes, skeleton, motion and video without locks.
    for (std::thread& worker : workers) worker.join();
    if (options.progress) {
        // One last drawing after the end, because the counters may have moved since the last one;
        // the line break then keeps later messages off the bar's line.
        draw();
        err << '\n';
    }
}

// Builds the list in a fixed order, whatever order the workers finished in: manifest, run,
// skeleton, motion and video, colour, depth, failed whole tasks, write failure. It takes no lock
// and must therefore run before the workers start or after they are joined.
std::vector<Problem> RunExporter::AllProblems() const
{
    std::vector<Problem> all = manifestProblems;
    all.insert(all.end(), runProblems.begin(), runProblems.end());
    // Damage to skeleton files matters here only if the table or a motion file was wanted. An
    // export of pictures alone is not incomplete because of it.
    if (skeleton.folder && (WantsSkeleton() || Motion().Any())) {
        all.insert(all.end(), skeleton.problems.begin(), skeleton.problems.end());
        all.insert(all.end(), skeleton.damage.begin(), skeleton.damage.end());
    }
    std::vector<MotionProblem> extra = motion.problems;
    extra.insert(extra.end(), video.problems.begin(), video.problems.end());
    for (const MotionProblem& problem : extra) {
        // The table, the motion files and the video read the same input and can meet the same
        // damage. Same file and same offset count as one problem, and the wording found first is
        // kept. With many problems this compares each new one with all before it.
        const bool known = std::any_of(all.begin(), all.end(), [&](const Problem& p) {
            return p.file == problem.file && p.offset == problem.offset;
        });
        if (!known) all.push_back({problem.file, problem.offset, problem.message});
    }
    for (FrameKind kind : {FrameKind::Color, FrameKind::Depth}) {
        const FrameKindPlan& plan = kind == FrameKind::Color ? color : depth;
        all.insert(all.end(), plan.problems.begin(), plan.problems.end());
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            if (tasks[i].kind == kind && outcomes[i].problem) all.push_back(*outcomes[i].problem);
        }
    }
    all.insert(all.end(), taskProblems.begin(), taskProblems.end());
    // Listed like a problem, so a failed write alone makes the export incomplete.
    if (!writeFailure.empty()) all.push_back({"", std::nullopt, "the export stopped: " + writeFailure});
    return all;
}

Json NullOr(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json NullOr(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// Lists the files that were really written, in the order of their positions. Clouds come from
// depth tasks, so they are asked for with kind Depth and cloud set; the same task may appear once
// in the depth list and once in the cloud list.
Json RunExporter::FramesJson(FrameKind kind, bool cloud) const
{
    const FrameKindPlan& plan = kind == FrameKind::Color ? color : depth;
    const char* folder = cloud ? kCloudOut : kind == FrameKind::Color ? kColorOut : kDepthOut;
    Json files = Json::array();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const FrameTask& task = tasks[i];
        const FrameOutcome& outcome = outcomes[i];
        if (task.kind != kind || !(cloud ? outcome.cloudWritten : outcome.pngWritten)) continue;
        const RunFrame& frame = plan.list.frames[task.frame];
        Json entry;
        entry["file"] = NumberedName(folder, task.position, cloud ? ".ply" : ".png");
        // The position in the run's listing, which also gives the file its name. The frame number
        // on the next line comes from the recording and is null when it is not known.
        entry["frame"] = task.position;
        entry["frameNumber"] = NullOr(frame.frameNumber);
        entry["timeStampMs"] = NullOr(frame.timeStampMs);
        entry["width"] = outcome.width;
        entry["height"] = outcome.height;
        if (cloud) {
            entry["points"] = outcome.points;
        } else if (kind == FrameKind::Depth) {
            entry["values"] = outcome.displayImage ? "display image" : "millimetres";
        }
        entry["background"] = frame.background;
        entry["source"] = Joined(plan.folder->name, frame.file);
        entry["sourceOffset"] = frame.offset;
        files.push_back(std::move(entry));
    }
    Json json;
    json["folder"] = folder;
    json["frames"] = files.size();
    json["indexed"] = plan.list.indexed;
    json["files"] = std::move(files);
    return json;
}

void RunExporter::WriteSummary(const std::vector<Problem>& problems)
{
    Json json;
    json["format"] = "pavoret-export";
    json["formatVersion"] = 1;
    json["program"] = "pavoret-export";
    json["programVersion"] = kProgramVersion;
    // A path that ends in a separator has an empty last part: "runs/take1/" falls back to its
    // parent "runs/take1" and gives "take1".
    json["run"] = Utf8Of(run.filename().empty() ? run.parent_path().filename() : run.filename());
    json["runManifest"] = manifest.has_value();
    // Whether the recorder finished the run, as its manifest says; null without a usable manifest.
    json["runFinished"] = manifest ? Json(!runUnfinished) : Json(nullptr);
    json["frames"] = {{"first", options.firstFrame},
                      {"last", options.lastFrame ? Json(*options.lastFrame) : Json(nullptr)}};
    Json kinds = Json::object();
    // Listed only once the table was closed without an error. The picture and cloud kinds below
    // are listed whenever they were planned, if need be with no files.
    if (exportSkeleton && skeleton.written) {
        kinds["skeleton"] = {{"file", kSkeletonCsvName},
                             {"frames", skeleton.framesWritten},
                             {"firstFrame", skeleton.begin + 1},
                             {"rows", skeleton.rows}};
    }
    if (exportColor) kinds["color"] = FramesJson(FrameKind::Color, false);
    if (exportDepth) kinds["depth"] = FramesJson(FrameKind::Depth, false);
    if (exportCloud) kinds["cloud"] = FramesJson(FrameKind::Depth, true);
    for (const auto& entry : motion.kinds.items()) kinds[entry.key()] = entry.value();
    if (exportVideo && !video.kind.is_null()) kinds["video"] = video.kind;
    json["kinds"] = std::move(kinds);
    std::vector<std::string> allWarnings = warnings;
    allWarnings.insert(allWarnings.end(), motion.warnings.begin(), motion.warnings.end());
    allWarnings.insert(allWarnings.end(), video.warnings.begin(), video.warnings.end());
    json["warnings"] = allWarnings;
    Json damage = Json::array();
    for (const Problem& problem : problems) {
        damage.push_back({{"file", problem.file.empty() ? Json(nullptr) : Json(problem.file)},
                          {"offset", problem.offset ? Json(*problem.offset) : Json(nullptr)},
                          {"message", problem.message}});
    }
    json["problems"] = std::move(damage);
    // Computed before this file is written, so it cannot tell of a failure to write the summary
    // itself; Run collects the problems again for that.
    json["complete"] = Complete(problems);
    // Names and messages hold whatever the run's files hold; bytes that are not UTF-8 become U+FFFD.
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::string error;
    if (!WriteFile(output / kSummaryName, text.data(), text.size(), &error)) NoteWriteFailure(kSummaryName, error);
}

// Warnings come first, then one line for each problem, built from the parts that are known:
// program, file, byte offset, message. Quiet mode does not silence these; it concerns the output
// on out.
void RunExporter::Report(const std::vector<Problem>& problems) const
{
    for (const std::string& warning : warnings) err << "pavoret-export: warning: " << warning << '\n';
    for (const std::string& warning : motion.warnings) err << "pavoret-export: warning: " << warning << '\n';
    for (const std::string& warning : video.warnings) err << "pavoret-export: warning: " << warning << '\n';
    for (const Problem& problem : problems) {
        err << "pavoret-export: ";
        if (!problem.file.empty()) err << problem.file << ": ";
        if (problem.offset) err << "byte " << *problem.offset << ": ";
        err << problem.message << '\n';
    }
}

// Fixed order: check the run folder, plan, refuse a bad output place, create folders, work,
// summarise, report. Nothing is written to disk before the check of the output folder has passed.
int RunExporter::Run()
{
    run = PathFromUtf8(options.runFolder);
    output = PathFromUtf8(options.outFolder);
    std::error_code failure;
    if (!fs::is_directory(run, failure)) {
        err << "pavoret-export: " << options.runFolder
            << (fs::exists(run, failure) ? ": not a folder\n" : ": no such folder\n");
        return kExitFailure;
    }
    ReadManifest();
    PlanSkeleton();
    // The video needs the colour frames listed even when no colour pictures are asked for, just as
    // point clouds need the depth frames on the next line.
    PlanFrames(FrameKind::Color, color, kColorFolderName, WantsColor() || options.video);
    PlanFrames(FrameKind::Depth, depth, kDepthFolderName, WantsDepth() || options.cloud);
    if (!skeleton.folder && !color.folder && !depth.folder) {
        err << "pavoret-export: " << options.runFolder
            << ": not a recorded run (it has no Skel, Color or Depth folder)\n";
        return kExitFailure;
    }
    // Exported files never go among the recorded ones.
    for (const std::optional<RunFolder>& kind : {skeleton.folder, color.folder, depth.folder}) {
        // The first test with the second means that both paths are the same folder; with the
        // third, that the output lies in a recorded kind's folder. For the run /data/run, the
        // output /data/run or /data/run/Color/out is refused, while /data/run/export is allowed.
        if (SameOrInside(output, run) && (SameOrInside(run, output) || (kind && SameOrInside(output, kind->path)))) {
            err << "pavoret-export: " << options.outFolder
                << ": the export cannot go into the run folder or its Skel, Color and Depth folders\n";
            return kExitUsage;
        }
    }
    PlanTasks();
    if (!options.quiet) SayLargeOutput();
    // When a folder cannot be made, the outcomes stay empty and the steps below still run, so the
    // failure is reported in the usual way.
    if (MakeOutputFolders()) Work();
    std::vector<Problem> problems = AllProblems();
    WriteSummary(problems);
    // Collected again because writing the summary may itself have failed; the messages and the
    // exit code then show it.
    problems = AllProblems();
    Report(problems);

    if (!options.quiet) {
        if (exportSkeleton && skeleton.written) {
            out << kSkeletonCsvName << ": " << skeleton.rows << " rows from " << skeleton.framesWritten
                << " frames\n";
        }
        const auto count = [&](FrameKind kind, bool cloud) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < tasks.size(); ++i) {
                // Adds 1 for a written file of this kind and 0 otherwise. Counting outcomes and
                // not tasks leaves out frames that were damaged or not reached.
                n += tasks[i].kind == kind && (cloud ? outcomes[i].cloudWritten : outcomes[i].pngWritten);
            }
            return n;
        };
        if (exportColor) out << kColorOut << "/: " << count(FrameKind::Color, false) << " PNG pictures\n";
        if (exportDepth) out << kDepthOut << "/: " << count(FrameKind::Depth, false) << " PNG pictures\n";
        if (exportCloud) out << kCloudOut << "/: " << count(FrameKind::Depth, true) << " PLY point clouds\n";
        for (const auto& entry : motion.kinds.items()) {
            // A motion kind describes either one file for the whole run, under "file", or a list
            // of them under "files", and is printed accordingly.
            if (entry.value().contains("file")) {
                out << entry.value()["file"].get<std::string>() << ": " << entry.value()["frames"] << " frames of "
                    << entry.value()["people"].size() << " people\n";
            }
            if (entry.value().contains("files")) {
                for (const auto& file : entry.value()["files"]) {
                    out << file["file"].get<std::string>() << ": " << file["frames"] << " frames\n";
                }
            }
        }
        if (exportVideo && !video.kind.is_null()) {
            out << kVideoName << ": " << video.kind["frames"] << " frames of " << video.kind["width"] << " x "
                << video.kind["height"] << " at " << video.kind["rate"] << " a second\n";
        }
        out << kSummaryName << (Complete(problems) ? "\n" : ": the export is incomplete, see the messages\n");
    }
    // Success means no problem and a finished run. Warnings such as an empty selection do not
    // change the exit code.
    return Complete(problems) ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err)
{
    RunExporter exporter(options, out, err);
    return exporter.Run();
}

}  // namespace exporting
