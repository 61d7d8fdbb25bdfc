// Thread: the sensor window thread, except Stopping (the writer thread(s)).
#include "recording/RecordingPanel.h"

#include "recording/RecordingPaths.h"
#include "recording/TakeFolders.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// The texts read from the edit boxes: at most 249 characters, as the boxes' 250-character buffers hold.
constexpr std::size_t kBoxTextLength = 249;
// Calls of ShowRunStatus between two updates that change only numbers: a few a second at the streams' rate.
constexpr int kCallsPerNumbersUpdate = 10;

// The order in which folders are made and labels and failure lines are shown. Index turns each
// kind into its place in the three-element arrays, so the enumerators must stay within 0 to 2.
constexpr RecordedKind kKinds[] = {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth};

int Index(RecordedKind kind) { return static_cast<int>(kind); }

const char16_t* KindName(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return u"Skeleton";
    case RecordedKind::Color: return u"Color";
    case RecordedKind::Depth: return u"Depth";
    }
    return u"";
}

int CountsLabelId(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return IDC_SKELETON_COUNTS;
    case RecordedKind::Color: return IDC_COLOR_COUNTS;
    case RecordedKind::Depth: break;
    }
    return IDC_DEPTH_COUNTS;
}

// std::to_string gives ASCII digits here, so widening them one by one yields valid UTF-16.
std::u16string Decimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Ignores case for the letters a to z only: "d:\kinectdata\a" matches "D:\KinectData\A", while
// other letters must be identical. Capture uses it to decide whether a run may be carried on.
bool SameFolder(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Each char becomes one UTF-16 unit, which is right for ASCII only; the callers pass the output of
// snprintf with plain number formats.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// Minutes and seconds, minutes as many as there are: "0:07", "12:34", "75:03".
std::u16string MinutesSeconds(std::chrono::steady_clock::duration duration)
{
    // Whole seconds, cut and not rounded: 4503 s gives 4503 / 60 = 75 and 4503 % 60 = 3, shown as
    // "75:03". A negative duration shows as "0:00".
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds < 0 ? 0 : seconds / 60, seconds < 0 ? 0 : seconds % 60);
    return Ascii(text);
}

// Hours, minutes and seconds from an hour on, minutes and seconds below: "1:40", "103:49:57" reads as hours.
std::u16string TimeLeft(std::chrono::steady_clock::duration duration)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (seconds < 3600) return MinutesSeconds(duration);
    char text[32];
    // For 373797 s: 373797 / 3600 = 103 hours, 373797 / 60 = 6229 minutes of which 6229 % 60 = 49
    // remain, and 57 seconds, hence "103:49:57".
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return Ascii(text);
}

// Bytes in decimal units (1 MB = 1,000,000 bytes), as disk sizes are given: "812.4 MB", "1.23 GB", "143.5 GB".
std::u16string DataSize(std::uint64_t bytes)
{
    char text[32];
    const double value = static_cast<double>(bytes);
    // The decimals shrink as the number grows, to keep the text short: 1,230,000,000 bytes give
    // "1.23 GB", and from 100 GB on one decimal is enough. Small amounts stay in MB, so 50,000
    // bytes read "0.1 MB" or "0.0 MB" by rounding.
    if (value < 1e9) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    } else if (value < 1e11) {
        std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", value / 1e9);
    }
    return Ascii(text);
}

std::u16string Rate(double bytesPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    return Ascii(text);
}

// Compares what the user must see at once: which kinds are in the run, the failure texts and
// completion. The frame counts are left out on purpose, because they change constantly and
// ShowRunStatus may delay them.
bool SameFailures(const RunStatus& a, const RunStatus& b)
{
    for (int i = 0; i < 3; ++i) {
        if (a.kinds[i].inRun != b.kinds[i].inRun || a.kinds[i].failure != b.kinds[i].failure) return false;
    }
    return a.complete == b.complete && a.backgroundFailure == b.backgroundFailure &&
           a.manifestFailure == b.manifestFailure;
}

}  // namespace

int WriterLabelId(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return IDC_SKELETON_WRITER;
    case RecordedKind::Color: return IDC_COLOR_WRITER;
    case RecordedKind::Depth: return IDC_DEPTH_WRITER;
    }
    return 0;
}

// Idle gives an empty text. The skeleton kind has its own failure text because it writes CSV,
// unlike the two image kinds.
std::u16string_view WriterLabelText(RecordedKind kind, WriteResult result)
{
    switch (result) {
    case WriteResult::Failed: return kind == RecordedKind::Skeleton ? kCannotOpenCsvText : kCannotOpenBitmapText;
    case WriteResult::Written: return kRecordingText;
    case WriteResult::Finished: return kDoneText;
    case WriteResult::Idle: break;
    }
    return {};
}

RecordingPanel::RecordingPanel(RecordingControls& controls, RecordingFileSystem& files,
                               std::function<Clock::time_point()> clock)
    : controls(controls), files(files), clock(std::move(clock))
{
}

std::u16string_view RecordingPanel::KindFolder(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return u"\\Skel";
    case RecordedKind::Color: return u"\\Color";
    case RecordedKind::Depth: return u"\\Depth";
    }
    return {};
}

// Returns a reference so that callers can assign through it. Depth is handled after the switch,
// which gives every path a member to refer to; OnOf and StoppingOf follow the same pattern.
std::u16string& RecordingPanel::PathOf(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return skeletonPath;
    case RecordedKind::Color: return colorPath;
    case RecordedKind::Depth: break;
    }
    return depthPath;
}

bool& RecordingPanel::OnOf(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return skeletonOn;
    case RecordedKind::Color: return colorOn;
    case RecordedKind::Depth: break;
    }
    return depthOn;
}

std::atomic<bool>& RecordingPanel::StoppingOf(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return skeletonStopping;
    case RecordedKind::Color: return colorStopping;
    case RecordedKind::Depth: break;
    }
    return depthStopping;
}

// The cast only lets this const method share StoppingOf; the flag is read and not changed. It is
// atomic because writer threads read it while the panel thread sets it.
bool RecordingPanel::Stopping(RecordedKind kind) const
{
    return const_cast<RecordingPanel*>(this)->StoppingOf(kind).load();
}

// A click that clears a kind box returns without changing anything here. Only clearing BackGround
// has an effect of its own.
void RecordingPanel::HandleCommand(int controlId)
{
    // A kind switched on during a run records into the run's folder for it; when that folder cannot be made the
    // click is taken back. A kind box cleared during a run does not end the kind: only "Stop" does. Outside a run a
    // click switches no kind on: "Capture" takes the boxes as they are then, and a kind on without a run would make
    // a later "Stop" end a run that never began.
    auto checkedNow = [&] { return controls.IsChecked(controlId); };
    // True means the click was taken back and the caller must stop. Outside a run it returns false
    // without touching the disk, since Capture makes the folders later.
    auto refuseDuringRun = [&](RecordedKind kind, std::int32_t format) {
        if (!recording || PrepareKindForRun(kind, format)) return false;
        controls.SetChecked(controlId, false);
        return true;
    };
    switch (controlId) {
    case IDC_RECORD_SKELETON:
        if (!checkedNow() || refuseDuringRun(RecordedKind::Skeleton, kFormatNone)) return;
        // On only while a run is going; outside one this stores false, and Capture sets it from
        // the box.
        skeletonOn = recording;
        controls.SetChecked(IDC_BACKGROUND, false);
        break;
    case IDC_COLOR_IMAGE:
    case IDC_COLOR_BINARY: {
        const bool image = controlId == IDC_COLOR_IMAGE;
        const std::int32_t format = image ? kFormatBitmap : kFormatRaw;
        if (!checkedNow() || refuseDuringRun(RecordedKind::Color, format)) return;
        colorOn = recording;
        colorFormat = format;
        controls.SetChecked(IDC_BACKGROUND, false);
        // Image and Binary exclude each other because a kind has a single current format.
        controls.SetChecked(image ? IDC_COLOR_BINARY : IDC_COLOR_IMAGE, false);
        break;
    }
    case IDC_DEPTH_IMAGE:
    case IDC_DEPTH_BINARY: {
        const bool image = controlId == IDC_DEPTH_IMAGE;
        const std::int32_t format = image ? kFormatBitmap : kFormatRaw;
        if (!checkedNow() || refuseDuringRun(RecordedKind::Depth, format)) return;
        depthOn = recording;
        depthFormat = format;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(image ? IDC_DEPTH_BINARY : IDC_DEPTH_IMAGE, false);
        break;
    }
    case IDC_BACKGROUND:
        if (!checkedNow()) {
            // Taken back before it was served: nothing is captured.
            backgroundColorPending = false;
            backgroundDepthPending = false;
            return;
        }
        // A background needs both the Color and the Depth folder, but it brings no format of its
        // own for either kind, hence kFormatNone.
        if (recording && (!PrepareKindForRun(RecordedKind::Color, kFormatNone) ||
                          !PrepareKindForRun(RecordedKind::Depth, kFormatNone))) {
            controls.SetChecked(controlId, false);
            return;
        }
        if (recording && run) run->RequestBackground();
        // Outside a run these do not last: Capture sets both again from the boxes, and Stop clears
        // them.
        backgroundColorPending = true;
        backgroundDepthPending = true;
        for (int box : {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_COLOR_BINARY, IDC_DEPTH_IMAGE, IDC_DEPTH_BINARY}) {
            controls.SetChecked(box, false);
        }
        break;
    case IDC_CAPTURE: Capture(); break;
    case IDC_STOP: Stop(); break;
    default: break;
    }
}

// The first call for a kind in a run makes its folder and joins it to the run; later calls only
// pass on the format. When the folder cannot be made, false is returned before any state has
// changed, so the caller has just the check box to undo.
bool RecordingPanel::PrepareKindForRun(RecordedKind kind, std::int32_t format)
{
    const int k = Index(kind);
    if (!inRun[k]) {
        const std::u16string path = basePath + std::u16string(KindFolder(kind));
        if (!EnsureFolder(files, path)) {
            ShowMessage(u"Cannot create the folder " + path + u"; " + KindName(kind) + u" is not recorded.");
            return false;
        }
        PathOf(kind) = path;
        inRun[k] = true;
        announcePending[k] = true;
        // An earlier Stop, or a Capture without this kind, may have left the flag set; the kind is
        // starting again.
        StoppingOf(kind) = false;
    }
    // Also reached when the kind is already in the run, because a click may have switched its
    // format, for example from bitmaps to raw.
    if (run) run->Include(kind, format);
    return true;
}

// Fills `levels` with every folder from the drive's KinectData down, parent first, and `base` with
// the deepest. With drive D, folder name A and subfolder name B these are D:\KinectData,
// D:\KinectData\A and D:\KinectData\A\B. On failure `message` tells why and `base` is left as it
// was.
bool RecordingPanel::BuildBasePath(std::u16string* base, std::vector<std::u16string>* levels,
                                   std::u16string* message)
{
    const std::u16string driveText = controls.ReadText(IDC_DRIVE, kBoxTextLength);
    const std::optional<char16_t> drive = ParseDriveText(driveText, message);
    if (!drive) return false;
    std::optional<std::u16string> path = PrintPath(u"%s:\\KinectData", {std::u16string(1, *drive)});
    levels->push_back(*path);

    // The subfolder box counts only under a folder.
    const std::u16string folderText = controls.ReadText(IDC_FOLDER, kBoxTextLength);
    if (!folderText.empty()) {
        std::optional<std::vector<std::u16string>> names = ParseFolderText(folderText, u"Folder Name", message);
        if (!names) return false;
        const std::u16string subfolderText = controls.ReadText(IDC_SUBFOLDER, kBoxTextLength);
        std::optional<std::vector<std::u16string>> subnames =
            ParseFolderText(subfolderText, u"SubFolder Name", message);
        if (!subnames) return false;
        names->insert(names->end(), subnames->begin(), subnames->end());
        for (const std::u16string& name : *names) {
            path = PrintPath(u"%s\\%s", {*path, name});
            // A path that PrintPath cannot give ends the loop with `path` empty, which the length
            // check below reports as too long.
            if (!path) break;
            levels->push_back(*path);
        }
    }
    // Every file of the run must fit in a path too, the longest names included, in a later take's folder as well.
    const std::u16string& deepest = levels->back();
    // Reserves space for the longest file suffix and for a take suffix before judging the folder,
    // so a later take of the same folder cannot run out of path length while recording.
    const std::size_t room = kMaxPathLength - LongestFileSuffix() - kTakeSuffixLength;
    if (!path || deepest.size() > room) {
        *message = u"The folder names are too long: the files of a run need paths of at most " +
                   Decimal(kMaxPathLength) + u" characters, so the folder path may have at most " + Decimal(room) +
                   u".";
        return false;
    }
    *base = *path;
    return true;
}

// Works in two halves. Up to the point where `next` is set, any failure shows a message and
// returns false, with the current run and the recording flags as they were. After that nothing can
// fail, and the panel's state is switched to the new or continued run. Keep new steps that can
// fail in the first half.
bool RecordingPanel::Capture()
{
    std::u16string chosen;
    std::vector<std::u16string> levels;
    std::u16string message;
    if (!BuildBasePath(&chosen, &levels, &message)) {
        ShowMessage(message + u" No run was started.");
        return false;
    }

    // The run gets exactly the kinds whose boxes are checked now.
    const bool skeletonBox = controls.IsChecked(IDC_RECORD_SKELETON);
    const bool colorImageBox = controls.IsChecked(IDC_COLOR_IMAGE);
    const bool colorBinaryBox = controls.IsChecked(IDC_COLOR_BINARY);
    const bool depthImageBox = controls.IsChecked(IDC_DEPTH_IMAGE);
    const bool depthBinaryBox = controls.IsChecked(IDC_DEPTH_BINARY);
    const bool anyKindBox = skeletonBox || colorImageBox || colorBinaryBox || depthImageBox || depthBinaryBox;
    // Checked kind boxes win over BackGround: a run is a background run only when no kind box is
    // checked.
    const bool backgroundRun = controls.IsChecked(IDC_BACKGROUND) && !anyKindBox;
    if (!anyKindBox && !backgroundRun) {
        ShowMessage(u"Nothing is checked to record: check Skeleton, an Image or Binary box, or BackGround, then "
                    u"press Capture. No run was started.");
        return false;
    }
    const bool colorFrames = colorImageBox || colorBinaryBox;
    const bool depthFrames = depthImageBox || depthBinaryBox;
    // A background run records no stream, but it writes into the Color and Depth folders, so both
    // kinds count as wanted while their formats stay kFormatNone.
    const bool wanted[3] = {skeletonBox, colorFrames || backgroundRun, depthFrames || backgroundRun};

    // The forms of the kinds' own frames, as the boxes give them.
    RunPlan plan;
    for (RecordedKind kind : kKinds) plan.kinds[Index(kind)] = wanted[Index(kind)];
    plan.formats[Index(RecordedKind::Skeleton)] = kFormatNone;
    auto formatOf = [](bool image, bool binary) { return image ? kFormatBitmap : binary ? kFormatRaw : kFormatNone; };
    plan.formats[Index(RecordedKind::Color)] = formatOf(colorImageBox, colorBinaryBox);
    plan.formats[Index(RecordedKind::Depth)] = formatOf(depthImageBox, depthBinaryBox);
    plan.background = backgroundRun;

    // Each level by itself, the parent first; the run starts only once every folder it writes into exists. A tree
    // that could only partly be made goes again.
    auto makeFolders = [&](FolderTree& tree, const std::u16string& base, std::vector<std::u16string> folders) {
        for (RecordedKind kind : kKinds) {
            if (wanted[Index(kind)]) folders.push_back(base + std::u16string(KindFolder(kind)));
        }
        for (const std::u16string& folder : folders) {
            if (!tree.Ensure(folder)) {
                ShowMessage(u"Cannot create the folder " + folder + u". No run was started.");
                return false;
            }
        }
        return true;
    };

    // Another Capture into the folder of this window's run still being written carries that run on, in its files
    // and its take; any other goes into a take of its own, which no earlier run and no other recorder holds.
    std::shared_ptr<RunRecord> next;
    std::u16string base;
    // Compared with the folder the user chose, not the one written into: a run in a later take has
    // a different base folder but still belongs to the same choice.
    if (run && SameFolder(run->ChosenFolder(), chosen) && !run->Complete()) {
        FolderTree tree(files);
        // No levels are passed, since the run's base folder was made when it started; only folders
        // of newly added kinds can be missing.
        if (!makeFolders(tree, run->BaseFolder(), {})) return false;
        // When the run refuses, `next` stays empty, the tree removes the folders it just made, and
        // a take of its own is claimed below. A continued run keeps its start time and its rate
        // samples.
        if (run->TryContinue(plan)) {
            tree.Keep();
            next = run;
            base = run->BaseFolder();
        }
    }
    if (!next) {
        std::u16string error;
        std::optional<ClaimedTake> take = ClaimFreeTake(files, chosen, &error);
        if (!take) {
            ShowMessage(error + u" No run was started.");
            return false;
        }
        base = take->folder;
        // A later take lies beside the chosen folder, in place of it, or inside a drive's KinectData.
        if (take->take > 1 && IsRecordingRoot(chosen)) {
            // The chosen folder is the drive's KinectData itself, and the take lies inside it, so
            // it is one level more and its parent stays in the list.
            levels.push_back(base);
        } else {
            // The take replaces the last level: for D:\KinectData\A the list keeps D:\KinectData
            // and ends with the take's folder. For a first take this puts back the same place.
            levels.back() = base;
        }
        // Declared after `take`, so it is destroyed first: when a folder cannot be made, the
        // others are removed while the claim is still held.
        FolderTree tree(files);
        if (!makeFolders(tree, base, levels)) return false;
        next = RunRecord::Start(files, RunPlace{base, take->take, chosen}, runSettings ? runSettings() : RunSettings{},
                                std::move(take->claim), plan, &error);
        if (!next) {
            ShowMessage(error + u" No run was started.");
            return false;
        }
        tree.Keep();
        runStartedAt = Now();
        samples.clear();
    }
    // The earlier run is ended only now that its successor exists, so a failed Capture leaves it
    // recording. A continued run is the same object and must not be stopped.
    if (run && run != next) run->Stopped();
    run = next;
    // A continued run may have been stopped before; clearing this lets its clock count again.
    // Clearing the time of the last progress update makes ShowProgress below act at once.
    runStoppedAt.reset();
    progressShownAt.reset();
    warning.clear();

    recording = true;
    basePath = base;
    // `inRun` still describes the previous run here and is overwritten at the end of each pass;
    // the test for kinds that drop out depends on that order.
    for (RecordedKind kind : kKinds) {
        const int k = Index(kind);
        if (wanted[k]) {
            StoppingOf(kind) = false;
            PathOf(kind) = base + std::u16string(KindFolder(kind));
            announcePending[k] = true;
        } else if (inRun[k]) {
            // In the run before, not in this one: its part ends as after "Stop".
            StoppingOf(kind) = true;
        }
        inRun[k] = wanted[k];
    }

    skeletonOn = skeletonBox;
    colorOn = colorFrames;
    depthOn = depthFrames;
    openColorRawFiles = colorBinaryBox;
    openDepthRawFiles = depthBinaryBox;
    if (skeletonBox) controls.SetChecked(IDC_BACKGROUND, false);
    if (colorImageBox) {
        colorFormat = kFormatBitmap;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_COLOR_BINARY, false);
    }
    if (colorBinaryBox) {
        colorFormat = kFormatRaw;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_COLOR_IMAGE, false);
    }
    if (depthImageBox) {
        depthFormat = kFormatBitmap;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_DEPTH_BINARY, false);
    }
    if (depthBinaryBox) {
        depthFormat = kFormatRaw;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_DEPTH_IMAGE, false);
    }
    backgroundColorPending = backgroundRun;
    backgroundDepthPending = backgroundRun;
    if (backgroundRun) {
        for (int box : {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_COLOR_BINARY, IDC_DEPTH_IMAGE, IDC_DEPTH_BINARY}) {
            controls.SetChecked(box, false);
        }
    }

    for (RecordedKind kind : kKinds) controls.SetText(WriterLabelId(kind), kWriterWaitingText);
    notice.clear();
    // Makes the next call show its status whatever the call counter says, so the labels of the
    // previous run do not linger.
    statusShown = false;
    ShowRunStatus(run->Status());
    ShowProgress();
    return true;
}

// Ends the kinds, not the run's record: `run` is kept so that its remaining writing can still be
// shown and a later Capture can carry it on. Without any run it only resets the flags.
void RecordingPanel::Stop()
{
    for (RecordedKind kind : kKinds) {
        const int k = Index(kind);
        // Tested before the two flags are cleared below. Kinds outside the run are left alone.
        if (inRun[k] || OnOf(kind)) StoppingOf(kind) = true;
        inRun[k] = false;
        OnOf(kind) = false;
    }
    // A run not announced yet keeps its open flags: its files are made at the next stream event all the same.
    const bool wasRecording = recording;
    recording = false;
    backgroundColorPending = false;
    backgroundDepthPending = false;
    if (!run) return;
    // Only the press that ends the recording sets the time; pressing Stop again leaves the shown
    // duration unchanged.
    if (wasRecording) runStoppedAt = Now();
    run->Stopped();
    ShowProgress();
}

void RecordingPanel::ShowSkeletonBuffering(bool isRecording)
{
    controls.SetText(IDC_SKELETON_BUFFERING, isRecording ? kBufferingText : kStoppedText);
}

void RecordingPanel::ShowColorBuffering(bool isRecording)
{
    controls.SetText(IDC_COLOR_BUFFERING, isRecording ? kBufferingText : kStoppedText);
}

void RecordingPanel::ShowDepthBuffering(bool isRecording)
{
    controls.SetText(IDC_DEPTH_BUFFERING, isRecording ? kBufferingText : kStoppedText);
}

// Copies the text, because ShowLines uses it again whenever the warning or the run lines change.
// It stays until the next message or a successful Capture.
void RecordingPanel::ShowMessage(std::u16string_view text)
{
    notice = std::u16string(text);
    ShowLines();
}

void RecordingPanel::ShowRunStatus(const RunStatus& status)
{
    // Changed failures pass at once, as does the first call. Otherwise the counter rises with each
    // call: calls 1 to 9 after an update return here and the 10th is shown. The counter is tested
    // last, so it moves only for calls that bring nothing but numbers.
    if (statusShown && SameFailures(status, shownStatus) && ++callsSinceShown < kCallsPerNumbersUpdate) return;
    callsSinceShown = 0;
    statusShown = true;
    shownStatus = status;

    for (RecordedKind kind : kKinds) {
        const RunKindStatus& k = status.kinds[Index(kind)];
        std::u16string text;
        if (k.inRun) {
            text = std::u16string(KindName(kind)) + u": " + Decimal(k.written) + u" written, " + Decimal(k.missed) +
                   u" missed, " + Decimal(k.dropped) + u" dropped";
        }
        // A kind outside the run gets an empty text, which clears its label.
        controls.SetText(CountsLabelId(kind), text);
    }
    runLines = (status.complete ? u"Recorded into " : u"Recording into ") + (run ? run->BaseFolder() : basePath);
    if (run && run->Take() > 1) {
        runLines += u"\r\nTake " + Decimal(run->Take()) + u" of " + run->ChosenFolder() +
                    u": the earlier takes are kept as they are.";
    }
    for (RecordedKind kind : kKinds) {
        const RunKindStatus& k = status.kinds[Index(kind)];
        if (!k.failure.empty()) runLines += u"\r\n" + std::u16string(KindName(kind)) + u": " + k.failure;
    }
    if (!status.backgroundFailure.empty()) runLines += u"\r\nBackGround: " + status.backgroundFailure;
    if (!status.manifestFailure.empty()) runLines += u"\r\n" + status.manifestFailure;
    ShowLines();
}

// Takes a sample of the bytes written and derives rate, free space and time left from it. Calls
// within kProgressInterval of the last update return early, so it can be called often.
void RecordingPanel::ShowProgress()
{
    if (!run) return;
    const Clock::time_point now = Now();
    if (progressShownAt && now - *progressShownAt < kProgressInterval) return;
    progressShownAt = now;

    const RunStatus status = run->Status();
    const bool running = recording && !runStoppedAt && !status.complete;
    samples.push_back({now, status.bytesWritten});
    // The oldest sample kept is the newest one at least a rate window old.
    while (samples.size() > 2 && samples[1].at <= now - kRateWindow) samples.pop_front();
    const Sample& oldest = samples.front();
    const double span = std::chrono::duration<double>(now - oldest.at).count();
    // A rate needs a little while of writing behind it.
    std::optional<double> rate;
    // The byte counts are unsigned, so the comparison keeps a smaller new count from wrapping to a
    // huge difference. 30 MB written over 2 s gives 15 MB/s.
    if (span >= 0.5 && status.bytesWritten >= oldest.bytes) rate = (status.bytesWritten - oldest.bytes) / span;

    // After Stop the duration is frozen at the stop time, while the bytes may still grow as the
    // writer empties its queue.
    std::u16string text = MinutesSeconds((runStoppedAt ? *runStoppedAt : now) - runStartedAt) + u" recorded, " +
                          DataSize(status.bytesWritten) + u" written";
    if (running && rate) text += u", " + Rate(*rate);
    // When free space cannot be told, the disk line is left out and `newWarning` stays empty,
    // which also takes back an earlier warning.
    const std::optional<std::uint64_t> free = files.FreeBytes(run->BaseFolder());
    std::u16string newWarning;
    if (free) {
        text += u"\r\n" + DataSize(*free) + u" free on the disk";
        if (running && rate && *rate > 0) {
            // 36 GB free at 20 MB/s are 1800 s, shown as "30:00". The test for a rate above zero
            // keeps this from dividing by zero while nothing is being written.
            const auto left = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*free / *rate));
            text += u", " + TimeLeft(left) + u" left at this rate";
            // Below one second MinutesSeconds would cut the time to "0:00", so the text says
            // outright that the disk is full.
            if (left < std::chrono::seconds(1)) {
                newWarning = u"Less than two minutes left: the disk is full.";
            } else if (left < kFewMinutesLeft) {
                newWarning = u"Less than two minutes left: at this rate the disk is full in " + MinutesSeconds(left) +
                             u".";
            }
        }
    }
    controls.SetText(IDC_RECORDING_PROGRESS, text);
    // The message box is rewritten only when the warning differs. As the warning contains the time
    // left, that includes each new second of the countdown.
    if (newWarning != warning) {
        warning = newWarning;
        ShowLines();
    }
}

// Joins the last message, the disk warning and the run's lines in that order. Empty parts are
// skipped, and a line break goes in only after existing text, so there are no blank lines.
void RecordingPanel::ShowLines()
{
    std::u16string text = notice;
    for (const std::u16string* part : {&warning, &runLines}) {
        if (!part->empty()) text += (text.empty() ? u"" : u"\r\n") + *part;
    }
    controls.SetText(IDC_RECORDING_MESSAGE, text);
}
