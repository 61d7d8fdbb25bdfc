// One recording run of a sensor window, a take: which kinds it records and how, how much of each reached its files,
// what failed, and its manifest "Run.json" in the take's folder (TakeFolders.h).
//
// "Capture" makes it on the sensor window thread and writes the manifest at once; the window thread adds the kinds
// and the counts only it knows (frames the sensor numbered that never arrived, frames dropped for memory). The
// writers report their side as each kind's part of the run begins, writes frames, fails and ends. Once every kind of
// the run has ended (after "Stop", a new "Capture" elsewhere, or the window's close), the run is complete: the
// manifest is completed with the end time and the counts, and the claim on the take's folder is let go.
//
// The manifest is never rewritten in place: each version goes into a temporary file beside it, which then takes its
// name in one step, so that a reader, or a crash, finds the last version or the one before, never a mix. The first
// version never replaces a file of that name.
//
// Thread-safe: the window thread and the writer thread(s) use it at once; its lock is never held while another of
// the recorder's locks is taken.
#pragma once

#include "recording/FolderClaim.h"
#include "recording/RecorderQueues.h"
#include "recording/RecordingFileSystem.h"
#include "recording/WriteResult.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What the manifest says of the sensor and its modes when the run starts.
struct RunSettings {
    std::u16string sensorId;
    bool nearRange = false;
    bool seated = false;
    // Nothing when the sensor could not tell.
    std::optional<std::int32_t> tiltDegrees;
};

// The kinds a "Capture" records and how: by RecordedKind, whether the kind is in the run and the form of its own
// frames (kFormatNone: background frames only), and whether a background capture is asked for.
struct RunPlan {
    bool kinds[3] = {false, false, false};
    std::int32_t formats[3] = {0, 0, 0};
    bool background = false;
};

struct RunKindStatus {
    bool inRun = false;
    std::uint64_t written = 0;
    std::uint64_t missed = 0;
    std::uint64_t dropped = 0;
    // The kind's first failure in the run; empty while there is none.
    std::u16string failure;
};

struct RunStatus {
    // By RecordedKind.
    RunKindStatus kinds[3];
    // Bytes of frames and tables in the files so far, every kind together.
    std::uint64_t bytesWritten = 0;
    bool complete = false;
    std::u16string backgroundFailure;
    // The manifest could not be completed.
    std::u16string manifestFailure;
};

// Where a run goes: the take's folder, its number among the takes of the folder the user chose, that chosen folder,
// and the claim on the take's folder.
struct RunPlace {
    std::u16string folder;
    std::uint32_t take = 1;
    std::u16string chosenFolder;
};

class RunRecord {
public:
    // A run of `plan` that starts now in `place`, its manifest written; null, with `error` set, when the manifest
    // cannot be written (or a file of its name exists already).
    static std::shared_ptr<RunRecord> Start(RecordingFileSystem& files, const RunPlace& place,
                                            const RunSettings& settings, FolderClaim claim, const RunPlan& plan,
                                            std::u16string* error);

    RunRecord(RecordingFileSystem& files, const RunPlace& place, const RunSettings& settings, FolderClaim claim);
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // The take's folder, the run's base folder.
    const std::u16string& BaseFolder() const { return place.folder; }
    // The folder the boxes named when the run began; the first take's folder is that folder itself.
    const std::u16string& ChosenFolder() const { return place.chosenFolder; }
    std::uint32_t Take() const { return place.take; }

    // --- Window thread. The manifest is written again after each of these. ---
    // The kind takes part in the run, its frames written as `format` (kFormatNone: background frames only).
    void Include(RecordedKind kind, std::int32_t format);
    // Another "Capture" into this run's folder carries the run on with the kinds of `plan`, counting on from its
    // counts; false when the run is complete already (a new run starts then).
    bool TryContinue(const RunPlan& plan);
    void RequestBackground();
    // Frames of the kind dropped for memory and missed by the sensor, since the kind joined the run.
    void SetStepCounts(RecordedKind kind, std::uint64_t dropped, std::uint64_t missed);
    // "Stop", or a new run replacing this one: a run without any kind is complete now.
    void Stopped();

    // --- Writer threads. ---
    // The kind's part begins; `freshFiles` when its files were started afresh (its count of frames written with them).
    void KindBegan(RecordedKind kind, bool freshFiles);
    // `frames` more frames of the kind are in its files, `bytes` in all; `image` describes them (null for skeleton
    // frames).
    void FramesWritten(RecordedKind kind, const ImageFrameInfo* image, std::uint64_t frames, std::uint64_t bytes);
    void KindFailed(RecordedKind kind, const std::u16string& failure);
    // The background table is written (`bytes` of it), or failed with `failure`.
    void BackgroundTableWritten(const std::u16string& failure, std::uint64_t bytes = 0);
    void KindEnded(RecordedKind kind);

    // Any thread.
    RunStatus Status() const;
    bool Complete() const;

private:
    enum class KindState { NotInRun, Expected, Active, Ended };
    struct Kind {
        KindState state = KindState::NotInRun;
        std::int32_t format = 0;
        std::int32_t imageType = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool sized = false;
        std::uint64_t written = 0;
        // Counts of earlier parts of a run carried on by another Capture, and of the part now.
        std::uint64_t droppedBefore = 0;
        std::uint64_t missedBefore = 0;
        std::uint64_t dropped = 0;
        std::uint64_t missed = 0;
        std::u16string failure;
    };

    // A version of the manifest, numbered in the order the run's state changed; the last one says the run ended.
    struct ManifestVersion {
        std::uint64_t number = 0;
        std::string text;
        bool last = false;
    };

    // Under `lock`.
    void IncludeLocked(RecordedKind kind, std::int32_t format);
    void PlanLocked(const RunPlan& plan);
    // The last version of the manifest, when every kind of the run has just ended.
    std::optional<ManifestVersion> EndIfDoneLocked();
    ManifestVersion NextManifestLocked();
    // Not under `lock`: puts `version` in place unless a newer one is there. True when it is in place. A failure goes
    // to `error` when given, else to the run's manifest failure; the last version completes the run either way.
    bool Publish(const ManifestVersion& version, std::u16string* error);
    // Under `manifestLock`.
    bool WriteManifestFile(const std::string& text, std::u16string* error);

    RecordingFileSystem& files;
    const RunPlace place;
    const RunSettings settings;
    const std::string started;
    mutable std::mutex lock;
    std::optional<FolderClaim> claim;
    Kind kinds[3];
    bool stopped = false;
    // Every kind of the run has ended: nothing changes any more.
    bool ended = false;
    // And the last manifest is written (or could not be): what the panel calls complete.
    bool complete = false;
    std::uint64_t versions = 0;
    // Taken before `lock` where both are taken, never after it.
    std::mutex manifestLock;
    // Under `manifestLock`: the number of the version in place, and whether one is (later ones replace it).
    std::uint64_t publishedVersion = 0;
    bool manifestMade = false;
    std::uint64_t bytesWritten = 0;
    bool backgroundRequested = false;
    bool backgroundWritten = false;
    std::u16string backgroundFailure;
    std::u16string manifestFailure;
};
