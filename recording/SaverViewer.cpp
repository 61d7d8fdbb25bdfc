// Thread: the sensor window thread, except ShowWriterResult (the writer threads).
#include "recording/SaverViewer.h"

#include "resources/resource.h"

namespace {

// The panel's progress line is refreshed from this timer of the window thread, never from the recording step; the
// panel itself holds the updates to four a second.
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressTimerMs = 100;

int KindIndex(RecordedKind kind) { return static_cast<int>(kind); }

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

SaverViewer::SaverViewer(NuiViewer* parent, RecordingFileSystem& files)
    : NuiViewer(parent), panel(static_cast<RecordingControls&>(*this), files)
{
}

SaverViewer::~SaverViewer() = default;

int SaverViewer::DialogId() { return IDD_RECORDING_PANEL; }

INT_PTR SaverViewer::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Stored at once: the panel's state may set labels before Create has returned.
        dialogWindow = window;
        postTarget.store(window);
        ::SetTimer(window, kProgressTimer, kProgressTimerMs, nullptr);
        break;
    case WM_TIMER:
        if (wParam == kProgressTimer) panel.ShowProgress();
        break;
    case WM_COMMAND:
        // A button or check box click; the edit boxes' notifications carry other codes.
        if (HIWORD(wParam) == 0) panel.HandleCommand(LOWORD(wParam));
        break;
    case WM_RECORDING_WRITER_LABELS: ShowPendingWriterResults(); break;
    case WM_DESTROY:
        ::KillTimer(window, kProgressTimer);
        postTarget.store(nullptr);
        break;
    default: break;
    }
    return 0;
}

void SaverViewer::ShowWriterResult(RecordedKind kind, WriteResult result)
{
    writerResults[KindIndex(kind)].store(static_cast<int>(result));
    // One message in flight is enough: it shows the latest result of every kind.
    if (resultsPosted.exchange(true)) return;
    HWND target = postTarget.load();
    if (!target || !::PostMessageW(target, WM_RECORDING_WRITER_LABELS, 0, 0)) resultsPosted.store(false);
}

void SaverViewer::ShowPendingWriterResults()
{
    resultsPosted.store(false);
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        const int result = writerResults[KindIndex(kind)].exchange(kNoResult);
        if (result == kNoResult) continue;
        const std::u16string_view text = WriterLabelText(kind, static_cast<WriteResult>(result));
        if (!text.empty()) SetText(WriterLabelId(kind), text);
    }
}

bool SaverViewer::IsChecked(int controlId)
{
    return dialogWindow && ::IsDlgButtonChecked(dialogWindow, controlId) == BST_CHECKED;
}

void SaverViewer::SetChecked(int controlId, bool checked)
{
    if (dialogWindow) ::CheckDlgButton(dialogWindow, controlId, checked ? BST_CHECKED : BST_UNCHECKED);
}

std::u16string SaverViewer::ReadText(int controlId, std::size_t maxCharacters)
{
    std::unique_ptr<wchar_t[]>* buffer = nullptr;
    switch (controlId) {
    case IDC_DRIVE: buffer = &driveText; break;
    case IDC_FOLDER: buffer = &folderText; break;
    case IDC_SUBFOLDER: buffer = &subfolderText; break;
    default: return {};
    }
    buffer->reset(new wchar_t[kTextBufferLength]());
    if (maxCharacters + 1 > kTextBufferLength) maxCharacters = kTextBufferLength - 1;
    if (dialogWindow) {
        ::GetDlgItemTextW(dialogWindow, controlId, buffer->get(), static_cast<int>(maxCharacters + 1));
    }
    return std::u16string(reinterpret_cast<const char16_t*>(buffer->get()));
}

void SaverViewer::SetText(int controlId, std::u16string_view text)
{
    // "Capture" sets the writer labels itself: a result the writer reported before it is no longer news.
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        if (controlId == WriterLabelId(kind)) writerResults[KindIndex(kind)].store(kNoResult);
    }
    std::u16string& shown = shownTexts[controlId];
    if (shown == text && !shown.empty()) return;
    shown = std::u16string(text);
    if (dialogWindow) ::SetDlgItemTextW(dialogWindow, controlId, Wide(shown));
}
