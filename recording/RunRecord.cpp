// Thread: any (see RunRecord.h). The manifest is written on the thread that starts or completes the run: the window
// thread at "Capture", the writer thread of the kind that ends last.
#include "recording/RunRecord.h"

#include "formats/FileLayouts.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"
#include "recording/RecordingPaths.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A reader that holds the manifest open without letting it be replaced makes a replacement fail for a moment.
constexpr int kMoveTries = 3;
// The wait falls only between tries, so three tries sleep twice, at least 20 ms in all, before a
// replacement is given up.
constexpr std::chrono::milliseconds kMoveRetryWait{10};

int Index(RecordedKind kind) { return static_cast<int>(kind); }

// The names must match the folders the panel makes for each kind, or the manifest would point at
// folders that do not exist.
const char* FolderName(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return "Skel";
    case RecordedKind::Color: return "Color";
    case RecordedKind::Depth: break;
    }
    return "Depth";
}

}  // namespace

// Gives out a run only once its first manifest is on disk. Because an error pointer is passed to
// Publish, a failure goes back to the caller instead of into the run's status, and the run is
// dropped together with the claim it took over.
std::shared_ptr<RunRecord> RunRecord::Start(RecordingFileSystem& files, const RunPlace& place,
                                            const RunSettings& settings, FolderClaim claim, const RunPlan& plan,
                                            std::u16string* error)
{
    auto run = std::make_shared<RunRecord>(files, place, settings, std::move(claim));
    ManifestVersion first;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->PlanLocked(plan);
        first = run->NextManifestLocked();
    }
    std::u16string failure;
    if (!run->Publish(first, &failure)) {
        if (error) *error = failure;
        return nullptr;
    }
    return run;
}

RunRecord::RunRecord(RecordingFileSystem& files, const RunPlace& place, const RunSettings& settings,
                     FolderClaim claim)
    : files(files), place(place), settings(settings), started(UtcNow()), claim(std::move(claim))
{
}

// Adds a kind to a run under way. The new manifest is numbered under the lock but written after it
// is released; once the run has ended no further version is made, so the last one stays final.
void RunRecord::Include(RecordedKind kind, std::int32_t format)
{
    std::optional<ManifestVersion> next;
    {
        std::lock_guard<std::mutex> guard(lock);
        IncludeLocked(kind, format);
        if (!ended) next = NextManifestLocked();
    }
    if (next) (void)Publish(*next, nullptr);
}

void RunRecord::IncludeLocked(RecordedKind kind, std::int32_t format)
{
    Kind& k = kinds[Index(kind)];
    // The manifest gives the form the kind's own frames were chosen in first; background frames alone give none.
    if (k.state == KindState::NotInRun || k.format == kFormatNone) k.format = format;
    // A kind that has already ended goes back to Expected, so the run waits for its writer again;
    // one being written stays Active.
    if (k.state != KindState::Active) k.state = KindState::Expected;
}

void RunRecord::PlanLocked(const RunPlan& plan)
{
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        if (plan.kinds[Index(kind)]) IncludeLocked(kind, plan.formats[Index(kind)]);
    }
    if (plan.background) backgroundRequested = true;
}

// Carries on a run whose writers have not all finished. The test of `ended` and the new plan share
// one lock, so a writer ending at the same moment either ends the run first, and this returns
// false, or finds the planned kinds expected again.
bool RunRecord::TryContinue(const RunPlan& plan)
{
    ManifestVersion next;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (ended) return false;
        stopped = false;
        // The recording step counts from new baselines once a kind is announced again, so the
        // counts so far are put aside first. With 5 frames dropped before and 2 after, the status
        // shows 7; without this the 2 would overwrite the 5.
        for (Kind& k : kinds) {
            k.droppedBefore += k.dropped;
            k.missedBefore += k.missed;
            k.dropped = 0;
            k.missed = 0;
        }
        PlanLocked(plan);
        next = NextManifestLocked();
    }
    (void)Publish(next, nullptr);
    return true;
}

void RunRecord::RequestBackground()
{
    std::optional<ManifestVersion> next;
    {
        std::lock_guard<std::mutex> guard(lock);
        backgroundRequested = true;
        if (!ended) next = NextManifestLocked();
    }
    if (next) (void)Publish(*next, nullptr);
}

// The values are totals since the kind's baseline and replace the former ones. No manifest is
// written here, since this runs at stream events; the counts reach the disk with the next version.
void RunRecord::SetStepCounts(RecordedKind kind, std::uint64_t dropped, std::uint64_t missed)
{
    std::lock_guard<std::mutex> guard(lock);
    kinds[Index(kind)].dropped = dropped;
    kinds[Index(kind)].missed = missed;
}

// Does not end a run whose kinds are still being written: the last KindEnded does that. The flag
// decides only for a run without any kind, which no writer would ever end.
void RunRecord::Stopped()
{
    std::optional<ManifestVersion> last;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopped = true;
        last = EndIfDoneLocked();
    }
    if (last) (void)Publish(*last, nullptr);
}

// Fresh files start the kind's frame count and picture size anew. Drops, misses, the failure and
// the run's total of bytes are kept.
void RunRecord::KindBegan(RecordedKind kind, bool freshFiles)
{
    std::lock_guard<std::mutex> guard(lock);
    Kind& k = kinds[Index(kind)];
    k.state = KindState::Active;
    if (freshFiles) {
        k.written = 0;
        k.sized = false;
    }
}

void RunRecord::FramesWritten(RecordedKind kind, const ImageFrameInfo* image, std::uint64_t frames,
                              std::uint64_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    Kind& k = kinds[Index(kind)];
    k.written += frames;
    bytesWritten += bytes;
    // The size is that of the kind's first own frame; a kind with background frames only takes theirs.
    if (image && !k.sized && (!image->background || k.format == kFormatNone)) {
        k.width = image->width;
        k.height = image->height;
        k.imageType = image->imageType;
        k.sized = true;
    }
}

// The first failure is kept, as later ones are often only its consequences.
void RunRecord::KindFailed(RecordedKind kind, const std::u16string& failure)
{
    std::lock_guard<std::mutex> guard(lock);
    Kind& k = kinds[Index(kind)];
    if (k.failure.empty()) k.failure = failure;
}

// An empty `failure` means success. The bytes count either way, and only the first failure is
// kept.
void RunRecord::BackgroundTableWritten(const std::u16string& failure, std::uint64_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    bytesWritten += bytes;
    if (failure.empty()) {
        backgroundWritten = true;
    } else if (backgroundFailure.empty()) {
        backgroundFailure = failure;
    }
}

void RunRecord::KindEnded(RecordedKind kind)
{
    std::optional<ManifestVersion> last;
    {
        std::lock_guard<std::mutex> guard(lock);
        Kind& k = kinds[Index(kind)];
        // Without this test a kind outside the run would become Ended and then appear in the
        // status and the manifest.
        if (k.state == KindState::NotInRun) return;
        k.state = KindState::Ended;
        last = EndIfDoneLocked();
    }
    if (last) (void)Publish(*last, nullptr);
}

// Copies everything under one lock, so the numbers belong to the same moment. `complete` turns
// true later than `ended`: only after the last manifest has been tried.
RunStatus RunRecord::Status() const
{
    std::lock_guard<std::mutex> guard(lock);
    RunStatus status;
    for (int i = 0; i < 3; ++i) {
        const Kind& k = kinds[i];
        RunKindStatus& s = status.kinds[i];
        s.inRun = k.state != KindState::NotInRun;
        s.written = k.written;
        s.dropped = k.droppedBefore + k.dropped;
        s.missed = k.missedBefore + k.missed;
        s.failure = k.failure;
    }
    status.bytesWritten = bytesWritten;
    status.complete = complete;
    status.backgroundFailure = backgroundFailure;
    status.manifestFailure = manifestFailure;
    return status;
}

bool RunRecord::Complete() const
{
    std::lock_guard<std::mutex> guard(lock);
    return complete;
}

// Gives the last manifest version exactly once, to the caller that finds the work done; setting
// `ended` under the lock stops a second caller. A kind that is Expected but not yet begun holds
// the run open just as an Active one does.
std::optional<RunRecord::ManifestVersion> RunRecord::EndIfDoneLocked()
{
    if (ended) return std::nullopt;
    bool anyKind = false;
    for (const Kind& k : kinds) {
        if (k.state == KindState::NotInRun) continue;
        anyKind = true;
        if (k.state != KindState::Ended) return std::nullopt;
    }
    if (!anyKind && !stopped) return std::nullopt;
    ended = true;
    return NextManifestLocked();
}

// Callers must have released `lock`: this takes `manifestLock` first and `lock` inside it, and the
// opposite order could deadlock.
bool RunRecord::Publish(const ManifestVersion& version, std::u16string* error)
{
    // Written outside the run's lock, so that the window thread's look at the counts never waits for the disk; one
    // version at a time, and never one older than the version in place.
    std::lock_guard<std::mutex> writing(manifestLock);
    std::u16string failure;
    // If version 4 reached the disk before version 3, version 3 is skipped and counts as a
    // success. A failed write leaves `publishedVersion` alone, so the next version is tried
    // afresh.
    const bool ok = version.number <= publishedVersion || WriteManifestFile(version.text, &failure);
    if (ok) publishedVersion = std::max(publishedVersion, version.number);
    if (!ok && error) *error = failure;
    // A success, or a failure the caller has been told of, needs nothing stored, except that the
    // last version must still complete the run.
    if ((ok || error) && !version.last) return ok;
    std::lock_guard<std::mutex> guard(lock);
    if (!ok && manifestFailure.empty()) manifestFailure = failure;
    if (version.last) {
        // Every file of the run is written and closed, and its manifest says so (or the panel says why not): the run
        // is complete, and its folder free for others.
        complete = true;
        claim.reset();
    }
    return ok;
}

// The text is made under the same lock as its number, so a higher number always holds the newer
// state.
RunRecord::ManifestVersion RunRecord::NextManifestLocked()
{
    RunManifest manifest;
    manifest.take = place.take;
    manifest.sensorId = Utf8FromUtf16(settings.sensorId);
    manifest.started = started;
    manifest.complete = ended;
    if (ended) manifest.ended = UtcNow();
    manifest.nearRange = settings.nearRange;
    manifest.seated = settings.seated;
    manifest.tiltDegrees = settings.tiltDegrees;
    // The order must follow the values of RecordedKind, which pick the entry.
    ManifestKind* const out[3] = {&manifest.skeleton, &manifest.color, &manifest.depth};
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        const Kind& k = kinds[Index(kind)];
        if (k.state == KindState::NotInRun) continue;
        ManifestKind& m = *out[Index(kind)];
        m.recorded = true;
        m.folder = FolderName(kind);
        if (kind != RecordedKind::Skeleton) {
            // A kind with background frames only has kFormatNone and is given as "bitmap", the
            // form in which the recording step queues those frames.
            m.fileFormat = k.format == kFormatRaw ? "raw" : "bitmap";
            m.imageType = k.imageType;
            m.width = k.width;
            m.height = k.height;
        }
        m.framesWritten = k.written;
        m.framesDropped = k.droppedBefore + k.dropped;
        m.framesMissed = k.missedBefore + k.missed;
        m.failure = Utf8FromUtf16(k.failure);
    }
    manifest.backgroundRequested = backgroundRequested;
    manifest.backgroundWritten = backgroundWritten;
    manifest.backgroundFailure = Utf8FromUtf16(backgroundFailure);
    return ManifestVersion{++versions, FormatRunManifest(manifest), ended};
}

// Writes a temporary file and moves it into place, so that a reader finds a whole manifest, old or
// new, and never half of one. Runs under `manifestLock`, which also guards `manifestMade`.
bool RunRecord::WriteManifestFile(const std::string& text, std::u16string* error)
{
    const std::optional<std::u16string> path = PrintPath(u"%s\\%s", {place.folder, kRunManifestFileName});
    const std::optional<std::u16string> temporary =
        PrintPath(u"%s\\%s", {place.folder, kRunManifestTemporaryFileName});
    const std::u16string shown = path ? *path : place.folder + u"\\" + kRunManifestFileName;
    // The temporary file belongs to this run: its folder is claimed, and no reader takes it for a manifest.
    std::unique_ptr<RecordingFile> file = path && temporary ? files.Create(*temporary, CreateMode::Replace) : nullptr;
    if (!file) {
        if (error) *error = u"Cannot create " + shown + u".";
        return false;
    }
    bool ok = file->Write(text.data(), text.size());
    // The call stands before `&& ok` so that flushing and closing happen even after a failed
    // write; the file is thus closed before it is removed or moved.
    ok = file->FlushToDisk() && ok;
    ok = file->Close() && ok;
    if (!ok) {
        files.RemoveFile(*temporary);
        if (error) *error = u"Cannot write " + shown + u" (is the disk full?).";
        return false;
    }
    bool moved = false;
    for (int attempt = 0; attempt < kMoveTries && !moved; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kMoveRetryWait);
        moved = files.MoveFile(*temporary, *path, manifestMade);
        // The first version never replaces a file that is there already: that is another run's.
        if (!manifestMade) break;
    }
    if (!moved) {
        files.RemoveFile(*temporary);
        if (error) *error = (manifestMade ? u"Cannot replace " : u"Cannot create ") + shown + u".";
        return false;
    }
    // From now on the manifest in the folder is this run's own, so later versions may replace it
    // and are given the retries.
    manifestMade = true;
    return true;
}
