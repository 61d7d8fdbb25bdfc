// The "Recording" tab of a sensor window: dialog 101 and the panel's recording state (RecordingPanel), which the
// recording step and the writer loop read.
//
// Threads: created, shown and destroyed on the sensor window thread, which runs its dialog procedure, the click
// rules, Capture and Stop. The writer thread(s) hand writer results to ShowWriterResult, which never waits for the
// window thread: it keeps the latest result of each kind and posts WM_RECORDING_WRITER_LABELS, so that a closing
// window can never wait on a writer that waits on it.
#pragma once

#include "recording/RecordingFileSystem.h"
#include "recording/RecordingPanel.h"
#include "recording/WriterLoop.h"
#include "ui/NuiViewer.h"
#include "ui/WindowMessages.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

class SaverViewer final : public NuiViewer, private RecordingControls, public WriterLabels {
public:
    explicit SaverViewer(NuiViewer* parent, RecordingFileSystem& files = PlatformRecordingFileSystem());
    ~SaverViewer();

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // The recording state; window thread, except what RecordingPanel marks for the writers.
    RecordingPanel& Panel() { return panel; }

    void ShowSkeletonBuffering(bool isRecording) { panel.ShowSkeletonBuffering(isRecording); }
    void ShowColorBuffering(bool isRecording) { panel.ShowColorBuffering(isRecording); }
    void ShowDepthBuffering(bool isRecording) { panel.ShowDepthBuffering(isRecording); }

    // Writer thread(s).
    void ShowWriterResult(RecordedKind kind, WriteResult result) override;

private:
    bool IsChecked(int controlId) override;
    void SetChecked(int controlId, bool checked) override;
    std::u16string ReadText(int controlId, std::size_t maxCharacters) override;
    void SetText(int controlId, std::u16string_view text) override;
    void ShowPendingWriterResults();

    static constexpr std::size_t kTextBufferLength = 250;
    static constexpr int kNoResult = -1;

    RecordingPanel panel;
    // The edit boxes' texts while Capture builds the base folder: 250 characters each, zero-filled, allocated afresh
    // at every Capture.
    std::unique_ptr<wchar_t[]> driveText;
    std::unique_ptr<wchar_t[]> folderText;
    std::unique_ptr<wchar_t[]> subfolderText;
    // What each label shows, so that an unchanged text is not set again.
    std::map<int, std::u16string> shownTexts;
    // The dialog the writers post to; cleared when it is destroyed.
    std::atomic<HWND> postTarget{nullptr};
    std::atomic<int> writerResults[3] = {{kNoResult}, {kNoResult}, {kNoResult}};
    std::atomic<bool> resultsPosted{false};
};
