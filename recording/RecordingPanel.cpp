// Thread: the sensor window thread, except Stopping and Format (the writer thread(s)).
#include "recording/RecordingPanel.h"

#include "recording/RecordingPaths.h"

#include <optional>
#include <string>

namespace {

// The texts read from the edit boxes: at most 249 characters, as the boxes' 250-character buffers hold.
constexpr std::size_t kBoxTextLength = 249;

const char16_t* KindName(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return u"Skeleton";
    case RecordedKind::Color: return u"Color";
    case RecordedKind::Depth: return u"Depth";
    }
    return u"";
}

std::u16string Decimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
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

RecordingPanel::RecordingPanel(RecordingControls& controls, RecordingFileSystem& files)
    : controls(controls), files(files)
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

std::u16string& RecordingPanel::PathOf(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return skeletonPath;
    case RecordedKind::Color: return colorPath;
    case RecordedKind::Depth: break;
    }
    return depthPath;
}

bool& RecordingPanel::InRunOf(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return skeletonPathInRun;
    case RecordedKind::Color: return colorPathInRun;
    case RecordedKind::Depth: break;
    }
    return depthPathInRun;
}

bool RecordingPanel::Stopping(RecordedKind kind) const
{
    switch (kind) {
    case RecordedKind::Skeleton: return skeletonStopping.load();
    case RecordedKind::Color: return colorStopping.load();
    case RecordedKind::Depth: break;
    }
    return depthStopping.load();
}

std::int32_t RecordingPanel::Format(RecordedKind kind) const
{
    switch (kind) {
    case RecordedKind::Skeleton: return kFormatNone;
    case RecordedKind::Color: return colorFormat.load();
    case RecordedKind::Depth: break;
    }
    return depthFormat.load();
}

void RecordingPanel::HandleCommand(int controlId)
{
    // A box that the click leaves clear changes no state. A kind switched on during a run records into the run's
    // folder for it; when that folder cannot be made the click is taken back.
    auto checkedNow = [&] { return controls.IsChecked(controlId); };
    auto refuseDuringRun = [&](RecordedKind kind) {
        if (!recording || PrepareKindForRun(kind)) return false;
        controls.SetChecked(controlId, false);
        return true;
    };
    switch (controlId) {
    case IDC_RECORD_SKELETON:
        if (!checkedNow() || refuseDuringRun(RecordedKind::Skeleton)) return;
        skeletonOn = true;
        controls.SetChecked(IDC_BACKGROUND, false);
        break;
    case IDC_COLOR_IMAGE:
    case IDC_COLOR_BINARY: {
        if (!checkedNow() || refuseDuringRun(RecordedKind::Color)) return;
        const bool image = controlId == IDC_COLOR_IMAGE;
        colorOn = true;
        colorFormat = image ? kFormatBitmap : kFormatRaw;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(image ? IDC_COLOR_BINARY : IDC_COLOR_IMAGE, false);
        break;
    }
    case IDC_DEPTH_IMAGE:
    case IDC_DEPTH_BINARY: {
        if (!checkedNow() || refuseDuringRun(RecordedKind::Depth)) return;
        const bool image = controlId == IDC_DEPTH_IMAGE;
        depthOn = true;
        depthFormat = image ? kFormatBitmap : kFormatRaw;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(image ? IDC_DEPTH_BINARY : IDC_DEPTH_IMAGE, false);
        break;
    }
    case IDC_BACKGROUND:
        if (!checkedNow()) return;
        if (recording && (!PrepareKindForRun(RecordedKind::Color) || !PrepareKindForRun(RecordedKind::Depth))) {
            controls.SetChecked(controlId, false);
            return;
        }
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

bool RecordingPanel::PrepareKindForRun(RecordedKind kind)
{
    if (InRunOf(kind)) return true;
    const std::u16string path = basePath + std::u16string(KindFolder(kind));
    if (!EnsureFolder(files, path)) {
        ShowMessage(u"Cannot create the folder " + path + u"; " + KindName(kind) + u" is not recorded.");
        return false;
    }
    PathOf(kind) = path;
    InRunOf(kind) = true;
    return true;
}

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
            if (!path) break;
            levels->push_back(*path);
        }
    }
    // Every file of the run must fit in a path too, the longest names included.
    const std::u16string& deepest = levels->back();
    if (!path || deepest.size() + LongestFileSuffix() > kMaxPathLength) {
        *message = u"The folder names are too long: the files of a run need paths of at most " +
                   Decimal(kMaxPathLength) + u" characters, so the folder path may have at most " +
                   Decimal(kMaxPathLength - LongestFileSuffix()) + u".";
        return false;
    }
    *base = *path;
    return true;
}

bool RecordingPanel::Capture()
{
    std::u16string base;
    std::vector<std::u16string> levels;
    std::u16string message;
    if (!BuildBasePath(&base, &levels, &message)) {
        ShowMessage(message + u" No run was started.");
        return false;
    }

    const bool skeletonBox = controls.IsChecked(IDC_RECORD_SKELETON);
    const bool colorImageBox = controls.IsChecked(IDC_COLOR_IMAGE);
    const bool colorBinaryBox = controls.IsChecked(IDC_COLOR_BINARY);
    const bool depthImageBox = controls.IsChecked(IDC_DEPTH_IMAGE);
    const bool depthBinaryBox = controls.IsChecked(IDC_DEPTH_BINARY);
    const bool anyKindBox = skeletonBox || colorImageBox || colorBinaryBox || depthImageBox || depthBinaryBox;
    const bool backgroundRun = controls.IsChecked(IDC_BACKGROUND) && !anyKindBox;
    // Kinds already on (a click before this Capture) and background requests are recorded into this run's
    // folders as well, never into an earlier run's.
    const bool needSkeleton = skeletonBox || skeletonOn;
    const bool needColor = colorImageBox || colorBinaryBox || colorOn || backgroundRun || backgroundColorPending;
    const bool needDepth = depthImageBox || depthBinaryBox || depthOn || backgroundRun || backgroundDepthPending;

    // Each level by itself, the parent first; the run starts only once every folder it writes into exists.
    std::vector<std::u16string> folders = levels;
    if (needSkeleton) folders.push_back(base + std::u16string(KindFolder(RecordedKind::Skeleton)));
    if (needColor) folders.push_back(base + std::u16string(KindFolder(RecordedKind::Color)));
    if (needDepth) folders.push_back(base + std::u16string(KindFolder(RecordedKind::Depth)));
    for (const std::u16string& folder : folders) {
        if (!EnsureFolder(files, folder)) {
            ShowMessage(u"Cannot create the folder " + folder + u". No run was started.");
            return false;
        }
    }

    recording = true;
    colorStopping = false;
    depthStopping = false;
    skeletonStopping = false;
    basePath = base;
    skeletonPathInRun = needSkeleton;
    colorPathInRun = needColor;
    depthPathInRun = needDepth;
    if (needSkeleton) skeletonPath = base + std::u16string(KindFolder(RecordedKind::Skeleton));
    if (needColor) colorPath = base + std::u16string(KindFolder(RecordedKind::Color));
    if (needDepth) depthPath = base + std::u16string(KindFolder(RecordedKind::Depth));

    if (needSkeleton) {
        openSkeletonFiles = true;
        skeletonOn = true;
    }
    if (skeletonBox) controls.SetChecked(IDC_BACKGROUND, false);
    if (controls.IsChecked(IDC_COLOR_IMAGE)) {
        colorOn = true;
        colorFormat = kFormatBitmap;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_COLOR_BINARY, false);
    }
    if (controls.IsChecked(IDC_COLOR_BINARY)) {
        colorOn = true;
        openColorRawFiles = true;
        colorFormat = kFormatRaw;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_COLOR_IMAGE, false);
    }
    if (controls.IsChecked(IDC_DEPTH_IMAGE)) {
        depthOn = true;
        depthFormat = kFormatBitmap;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_DEPTH_BINARY, false);
    }
    if (controls.IsChecked(IDC_DEPTH_BINARY)) {
        depthOn = true;
        openDepthRawFiles = true;
        depthFormat = kFormatRaw;
        controls.SetChecked(IDC_BACKGROUND, false);
        controls.SetChecked(IDC_DEPTH_IMAGE, false);
    }
    if (controls.IsChecked(IDC_BACKGROUND)) {
        backgroundColorPending = true;
        backgroundDepthPending = true;
        for (int box : {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_COLOR_BINARY, IDC_DEPTH_IMAGE, IDC_DEPTH_BINARY}) {
            controls.SetChecked(box, false);
        }
    }

    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        controls.SetText(WriterLabelId(kind), kWriterWaitingText);
    }
    ShowMessage(u"Recording into " + base);
    dropBaselinePending = true;
    return true;
}

void RecordingPanel::Stop()
{
    if (colorOn) {
        colorStopping = true;
        colorOn = false;
    }
    if (depthOn) {
        depthStopping = true;
        depthOn = false;
    }
    if (skeletonOn) {
        skeletonStopping = true;
        skeletonOn = false;
    }
    recording = false;
    openColorRawFiles = false;
    openDepthRawFiles = false;
    openSkeletonFiles = false;
    backgroundColorPending = false;
    backgroundDepthPending = false;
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

void RecordingPanel::ShowMessage(std::u16string_view text) { controls.SetText(IDC_RECORDING_MESSAGE, text); }

void RecordingPanel::ShowDroppedFrames(const RecorderCounts& dropped)
{
    std::u16string text;
    if (dropped.skeleton + dropped.color + dropped.depth > 0) {
        text = u"Dropped: Skeleton " + Decimal(dropped.skeleton) + u", Color " + Decimal(dropped.color) + u", Depth " +
               Decimal(dropped.depth);
    }
    if (text == droppedShown) return;
    droppedShown = text;
    controls.SetText(IDC_DROPPED_FRAMES, text);
}
