// The recording state of one sensor window and the rules of the "Recording" tab: the click rules of its boxes,
// "Capture" (which builds and checks the run's folders before anything else changes) and "Stop", and the texts of
// its labels. Portable: the dialog is reached through RecordingControls, the disk through RecordingFileSystem.
//
// Threads: everything runs on the sensor window thread, which also runs the recording step, except the writer
// loop's reads of the three stopping flags and the two formats (atomics, readable from any thread). The writer never
// reads the paths: the recorder gets each run's folder with its frames.
#pragma once

#include "recording/DataSaver.h"
#include "recording/RecordingFileSystem.h"
#include "recording/WriteResult.h"
#include "resources/resource.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Label texts; the blanks belong to them.
inline constexpr std::u16string_view kBufferingText = u"Buffering ";
inline constexpr std::u16string_view kStoppedText = u"Stopped ";
inline constexpr std::u16string_view kWriterWaitingText = u" ... ";
inline constexpr std::u16string_view kRecordingText = u"Recording ";
inline constexpr std::u16string_view kDoneText = u"DONE! ";
inline constexpr std::u16string_view kCannotOpenCsvText = u" Cannot Open CSV File ";
inline constexpr std::u16string_view kCannotOpenBitmapText = u" Cannot Open Bitmap File ";

// The writer label of a kind (1054, 1056, 1058) and its text for a pass result; empty for Idle (unchanged).
int WriterLabelId(RecordedKind kind);
std::u16string_view WriterLabelText(RecordedKind kind, WriteResult result);

// The panel's dialog as the recording rules see it. Window thread.
class RecordingControls {
public:
    virtual bool IsChecked(int controlId) = 0;
    virtual void SetChecked(int controlId, bool checked) = 0;
    // The control's text, at most maxCharacters characters.
    virtual std::u16string ReadText(int controlId, std::size_t maxCharacters) = 0;
    virtual void SetText(int controlId, std::u16string_view text) = 0;

protected:
    ~RecordingControls() = default;
};

class RecordingPanel {
public:
    RecordingPanel(RecordingControls& controls, RecordingFileSystem& files);

    // --- State: plain members the recording step reads and, as its steps say, writes. ---
    bool recording = false;
    bool skeletonOn = false;
    bool colorOn = false;
    bool depthOn = false;
    std::atomic<std::int32_t> depthFormat{kFormatRaw};
    std::atomic<std::int32_t> colorFormat{kFormatNone};
    bool backgroundColorPending = false;
    bool backgroundDepthPending = false;
    std::atomic<bool> colorStopping{false};
    std::atomic<bool> depthStopping{false};
    std::atomic<bool> skeletonStopping{false};
    bool openSkeletonFiles = false;
    bool openDepthRawFiles = false;
    bool openColorRawFiles = false;
    std::u16string basePath;
    std::u16string skeletonPath;
    std::u16string colorPath;
    std::u16string depthPath;
    // Frames dropped before this run's Capture are not shown: the recording step takes the recorder's counts as the
    // baseline at the first stream event of a run.
    bool dropBaselinePending = false;
    RecorderCounts dropBaseline;

    // --- Dialog. ---
    // A click on a button or box (the state after the click); ids other than the panel's eight do nothing.
    void HandleCommand(int controlId);
    // Starts a run. False, with the reason on the panel and nothing changed, when the boxes name no usable folder or
    // a folder of the run cannot be made.
    bool Capture();
    void Stop();

    // Labels 1053, 1055, 1057: "Buffering " while `isRecording`, else "Stopped ".
    void ShowSkeletonBuffering(bool isRecording);
    void ShowColorBuffering(bool isRecording);
    void ShowDepthBuffering(bool isRecording);
    // The panel's message line (refusals, failures); empty clears it.
    void ShowMessage(std::u16string_view text);
    // Frames dropped in this run because a queue's memory budget was used up; nothing is shown while none were.
    void ShowDroppedFrames(const RecorderCounts& dropped);

    // --- Writer thread(s). ---
    bool Stopping(RecordedKind kind) const;
    std::int32_t Format(RecordedKind kind) const;

    // The folder of one kind under the base folder ("\Skel", "\Color", "\Depth").
    static std::u16string_view KindFolder(RecordedKind kind);

private:
    // The base folder from the three boxes and every level to create on the way; false with `message` set when the
    // boxes do not name one.
    bool BuildBasePath(std::u16string* base, std::vector<std::u16string>* levels, std::u16string* message);
    // A kind switched on by a click during a run gets the run's folder for that kind; false when it cannot be made.
    bool PrepareKindForRun(RecordedKind kind);
    std::u16string& PathOf(RecordedKind kind);
    bool& InRunOf(RecordedKind kind);

    RecordingControls& controls;
    RecordingFileSystem& files;
    // The kind's path was set by the running run's Capture, or by a click during it.
    bool skeletonPathInRun = false;
    bool colorPathInRun = false;
    bool depthPathInRun = false;
    std::u16string droppedShown;
};
