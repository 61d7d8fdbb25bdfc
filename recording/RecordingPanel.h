// The recording state of one sensor window and the rules of the "Recording" tab: the click rules of its boxes,
// "Capture" (which finds and claims the run's take folder, builds and checks its folders and writes the run's
// manifest before anything else changes, TakeFolders.h) and "Stop", the texts of its labels, and the progress of
// the run being recorded. Portable: the dialog is reached through RecordingControls, the disk through
// RecordingFileSystem.
//
// Threads: everything runs on the sensor window thread, which also runs the recording step, except the writer
// loop's reads of the three stopping flags (atomics, readable from any thread). The writer never reads the paths or
// the formats: the recorder gets each run's folder and each frame's form with its frames.
#pragma once

#include "recording/DataSaver.h"
#include "recording/RecordingFileSystem.h"
#include "recording/RunRecord.h"
#include "recording/WriteResult.h"
#include "resources/resource.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    using Clock = std::chrono::steady_clock;
    // Progress lines are shown at most this often.
    static constexpr Clock::duration kProgressInterval = std::chrono::milliseconds(250);
    // The current rate is what was written over about this long.
    static constexpr Clock::duration kRateWindow = std::chrono::seconds(2);
    // Below this much recording time left at the current rate, the message line says so.
    static constexpr Clock::duration kFewMinutesLeft = std::chrono::minutes(2);

    // `clock` (the steady clock when empty) times the run's progress.
    RecordingPanel(RecordingControls& controls, RecordingFileSystem& files, std::function<Clock::time_point()> clock = {});

    // --- State: plain members the recording step reads and, as its steps say, writes. ---
    bool recording = false;
    // Regular frames of the kind are queued.
    bool skeletonOn = false;
    bool colorOn = false;
    bool depthOn = false;
    // The form of the kind's next queued frames.
    std::int32_t depthFormat = kFormatRaw;
    std::int32_t colorFormat = kFormatNone;
    bool backgroundColorPending = false;
    bool backgroundDepthPending = false;
    std::atomic<bool> colorStopping{false};
    std::atomic<bool> depthStopping{false};
    std::atomic<bool> skeletonStopping{false};
    // Kinds whose part of the run the recording step is still to announce to the recorder (by RecordedKind); it
    // does so at the next stream event, also after a Stop, so that every run's files exist and every kind finishes.
    bool announcePending[3] = {false, false, false};
    // With the announcement, the kind's first raw file is opened.
    bool openDepthRawFiles = false;
    bool openColorRawFiles = false;
    std::u16string basePath;
    std::u16string skeletonPath;
    std::u16string colorPath;
    std::u16string depthPath;
    // The run being recorded, or the last one; null before the first Capture.
    std::shared_ptr<RunRecord> run;
    // The recorder's drop counts and the streams' counts of missed frames when each kind joined the run.
    std::uint64_t dropBaseline[3] = {0, 0, 0};
    std::uint64_t missedBaseline[3] = {0, 0, 0};
    // What the run's manifest says of the sensor; read at Capture. Empty settings when not set.
    std::function<RunSettings()> runSettings;

    // --- Dialog. ---
    // A click on a button or box (the state after the click); ids other than the panel's eight do nothing.
    void HandleCommand(int controlId);
    // Starts a run in the first free take of the folder the boxes name, or carries on this window's run still being
    // written in that folder. False, with the reason on the message line and nothing else changed (labels, flags,
    // runs), when no kind is checked, the boxes name no usable folder, or a folder or the manifest of the run cannot
    // be made.
    bool Capture();
    // Ends the run's kinds; after a refused Capture, or with no run, it changes nothing.
    void Stop();

    // Labels 1053, 1055, 1057: "Buffering " while `isRecording`, else "Stopped ".
    void ShowSkeletonBuffering(bool isRecording);
    void ShowColorBuffering(bool isRecording);
    void ShowDepthBuffering(bool isRecording);
    // A refusal or failure on the message line, above the run's own lines; empty clears it.
    void ShowMessage(std::u16string_view text);
    // The run's lines: per kind frames written, missed and dropped, and the run's state and failures. Numbers alone
    // are shown at most every few calls; a new state or failure at once.
    void ShowRunStatus(const RunStatus& status);
    // The progress line of the run: time recorded (m:ss), data written, the current rate, free space on its disk and
    // the time left at that rate; and on the message line a warning while less than two minutes are left. Called
    // by a timer of the window thread, never by the recording step; shows something at most every
    // kProgressInterval.
    void ShowProgress();

    // --- Writer thread(s). ---
    bool Stopping(RecordedKind kind) const;

    // The folder of one kind under the base folder ("\Skel", "\Color", "\Depth").
    static std::u16string_view KindFolder(RecordedKind kind);
    std::u16string& PathOf(RecordedKind kind);
    bool& OnOf(RecordedKind kind);

private:
    // The base folder from the three boxes and every level to create on the way; false with `message` set when the
    // boxes do not name one.
    bool BuildBasePath(std::u16string* base, std::vector<std::u16string>* levels, std::u16string* message);
    // A kind switched on by a click during a run joins the run, with the run's folder for that kind; false when
    // that folder cannot be made.
    bool PrepareKindForRun(RecordedKind kind, std::int32_t format);
    std::atomic<bool>& StoppingOf(RecordedKind kind);
    void ShowLines();
    Clock::time_point Now() const { return clock ? clock() : Clock::now(); }

    RecordingControls& controls;
    RecordingFileSystem& files;
    std::function<Clock::time_point()> clock;
    // The kind takes part in the run now being recorded (set by Capture, or by a click during the run).
    bool inRun[3] = {false, false, false};
    // The message line: a notice (refusal, failure) above the run's own state.
    std::u16string notice;
    std::u16string runLines;
    RunStatus shownStatus;
    bool statusShown = false;
    int callsSinceShown = 0;

    // Progress of `run`: when it began and, once stopped, when that was; bytes written at moments of the last
    // kRateWindow or so, oldest first.
    struct Sample {
        Clock::time_point at;
        std::uint64_t bytes = 0;
    };
    Clock::time_point runStartedAt{};
    std::optional<Clock::time_point> runStoppedAt;
    std::deque<Sample> samples;
    std::optional<Clock::time_point> progressShownAt;
    std::u16string warning;
};
