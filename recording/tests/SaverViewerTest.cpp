// The "Recording" tab on a real dialog under Wine or Windows: template 101 control by control, clicks through the
// controls themselves, Capture from the edit boxes, and the writer labels set from another thread without waiting
// for the dialog's thread.
#include "panels/tests/DialogTemplate.h"
#include "platform/GdiObject.win32.h"
#include "platform/PaintScope.win32.h"
#include "recording/RecordingPaths.h"
#include "recording/SaverViewer.h"
#include "recording/tests/RecordingFakes.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace {

using panels_test::DialogTemplate;
using panels_test::TemplateItem;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

constexpr WORD kButton = 0x80;
constexpr WORD kEdit = 0x81;
constexpr WORD kStatic = 0x82;

struct Control {
    int id;  // IDC_STATIC for the row labels, found by their text
    WORD kind;
    const wchar_t* text;
    short x, y, cx, cy;
};

TEST(RecordingPanelTemplate, EveryControlOfDialog101)
{
    const DialogTemplate dialog = panels_test::LoadDialogTemplate(IDD_RECORDING_PANEL);
    ASSERT_TRUE(dialog.found);
    // A child dialog with the fixed system font, no caption, hidden when created.
    EXPECT_TRUE(dialog.style & WS_CHILD);
    EXPECT_TRUE(dialog.style & DS_SETFONT);
    EXPECT_TRUE(dialog.style & DS_FIXEDSYS);
    EXPECT_FALSE(dialog.style & WS_VISIBLE);
    EXPECT_FALSE(dialog.style & WS_POPUP);
    EXPECT_NE(static_cast<DWORD>(WS_CAPTION), dialog.style & WS_CAPTION);
    EXPECT_TRUE(dialog.caption.empty());
    EXPECT_FALSE(dialog.hasMenu);
    EXPECT_EQ(248, dialog.cx);
    EXPECT_EQ(237, dialog.cy);
    EXPECT_EQ(8, dialog.pointSize);
    EXPECT_EQ(L"MS Shell Dlg", dialog.typeface);

    const Control controls[] = {
        {IDC_STATIC, kStatic, L"Local Disk (i.e. D ) (default is C)", 13, 4, 67, 23},
        {IDC_STATIC, kStatic, L"Folder Name (Optional)", 13, 22, 56, 18},
        {IDC_STATIC, kStatic, L"SubFolder Name (Optional)", 13, 38, 65, 18},
        {IDC_DRIVE, kEdit, L"", 96, 5, 106, 14},
        {IDC_FOLDER, kEdit, L"", 96, 20, 106, 14},
        {IDC_SUBFOLDER, kEdit, L"", 96, 36, 106, 14},
        {IDC_CAPTURE, kButton, L"Capture", 78, 52, 50, 14},
        {IDC_STOP, kButton, L"Stop", 154, 52, 50, 14},
        {IDC_STATIC, kStatic, L"Skeleton", 17, 66, 30, 9},
        {IDC_RECORD_SKELETON, kButton, L"", 50, 67, 16, 10},
        {IDC_STATIC, kStatic, L"Color", 17, 85, 21, 9},
        {IDC_COLOR_IMAGE, kButton, L"Image", 50, 82, 36, 10},
        {IDC_COLOR_BINARY, kButton, L"Binary", 50, 91, 36, 10},
        {IDC_STATIC, kStatic, L"Depth", 17, 112, 21, 9},
        {IDC_DEPTH_IMAGE, kButton, L"Image", 50, 108, 36, 10},
        {IDC_DEPTH_BINARY, kButton, L"Binary", 50, 117, 36, 10},
        {IDC_BACKGROUND, kButton, L"BackGround", 50, 132, 54, 10},
        {IDC_SKELETON_BUFFERING, kStatic, L" ...", 95, 66, 43, 8},
        {IDC_COLOR_BUFFERING, kStatic, L" ...", 95, 85, 43, 8},
        {IDC_DEPTH_BUFFERING, kStatic, L" ...", 95, 112, 43, 8},
        // The writer labels and the panel's own lines end inside the 320 pixels (213 dialog units) of the sensor
        // window's right column; the writer labels wrap a long text onto a second line.
        {IDC_SKELETON_WRITER, kStatic, L" ...", 140, 66, 72, 16},
        {IDC_COLOR_WRITER, kStatic, L" ...", 140, 85, 72, 16},
        {IDC_DEPTH_WRITER, kStatic, L" ...", 140, 112, 72, 16},
        // The panel's own lines below the boxes, across the panel: per kind frames written, missed and dropped, the
        // run's progress on two lines, then the run's state with its failures and refusals, which scrolls (checked
        // below).
        {IDC_SKELETON_COUNTS, kStatic, L"", 13, 146, 198, 9},
        {IDC_COLOR_COUNTS, kStatic, L"", 13, 156, 198, 9},
        {IDC_DEPTH_COUNTS, kStatic, L"", 13, 166, 198, 9},
        {IDC_RECORDING_PROGRESS, kStatic, L"", 13, 176, 198, 18},
        {IDC_RECORDING_MESSAGE, kEdit, L"", 13, 195, 198, 39},
    };
    EXPECT_EQ(std::size(controls), dialog.items.size());
    for (const Control& control : controls) {
        const TemplateItem* item = nullptr;
        for (const TemplateItem& candidate : dialog.items) {
            const bool sameId = static_cast<int>(candidate.id) == control.id ||
                                (control.id == IDC_STATIC && candidate.id == 0xFFFFFFFFu);
            if (sameId && (control.id != IDC_STATIC || candidate.text == control.text)) item = &candidate;
        }
        ASSERT_NE(nullptr, item) << control.id << " " << Narrow(control.text);
        SCOPED_TRACE(control.id);
        EXPECT_EQ(control.kind, item->classOrdinal);
        EXPECT_EQ(control.text, item->text);
        EXPECT_EQ(control.x, item->x);
        EXPECT_EQ(control.y, item->y);
        EXPECT_EQ(control.cx, item->cx);
        EXPECT_EQ(control.cy, item->cy);
        // Inside the panel's own 248 x 237 units and the column's 213, so that nothing of it is cut at its edges.
        EXPECT_LE(item->x + item->cx, 213);
        EXPECT_LE(item->y + item->cy, 237);
        EXPECT_TRUE(item->style & WS_VISIBLE);
        switch (control.kind) {
        case kEdit:
            if (control.id == IDC_RECORDING_MESSAGE) {
                // A message of any length wraps within the panel, and what does not fit scrolls: read-only, no box.
                EXPECT_TRUE(item->style & ES_MULTILINE);
                EXPECT_TRUE(item->style & ES_READONLY);
                EXPECT_TRUE(item->style & WS_VSCROLL);
                EXPECT_FALSE(item->style & (WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | WS_HSCROLL));
                break;
            }
            EXPECT_TRUE(item->style & WS_BORDER);
            EXPECT_TRUE(item->style & ES_AUTOHSCROLL);
            break;
        case kStatic: EXPECT_EQ(static_cast<DWORD>(SS_LEFT), item->style & SS_TYPEMASK); break;
        default: {
            const DWORD type = item->style & BS_TYPEMASK;
            const bool push = control.id == IDC_CAPTURE || control.id == IDC_STOP;
            EXPECT_EQ(static_cast<DWORD>(push ? BS_PUSHBUTTON : BS_AUTOCHECKBOX), type);
        }
        }
    }
}

// The owner of the panel in these tests: a plain window stands in for the sensor window's dialog.
class Host final : public NuiViewer {
public:
    Host() : NuiViewer(nullptr)
    {
        window = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    }
    ~Host() { ::DestroyWindow(window); }
    HWND WindowHandle() override { return window; }
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override { return 0; }

private:
    HWND window;
};

class SaverViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(panel.Create());
        dialog = panel.WindowHandle();
        ASSERT_NE(nullptr, dialog);
    }
    void TearDown() override
    {
        if (panel.WindowHandle()) ::DestroyWindow(panel.WindowHandle());
    }
    std::wstring Text(int id)
    {
        wchar_t text[300] = {};
        ::GetDlgItemTextW(dialog, id, text, 300);
        return text;
    }
    bool Checked(int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
    // A click as a user makes it: the control notifies the dialog.
    void Click(int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    // Handles what was posted to this thread until `done` holds.
    bool PumpUntil(const std::function<bool()>& done)
    {
        for (int round = 0; round < 2000 && !done(); ++round) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            if (!done()) ::Sleep(1);
        }
        return done();
    }

    FakeDisk disk;
    Host host;
    SaverViewer panel{&host, disk};
    HWND dialog = nullptr;
};

TEST_F(SaverViewerTest, ClicksOnTheBoxesFollowTheRules)
{
    EXPECT_EQ(101, panel.DialogId());
    Click(IDC_COLOR_BINARY);
    Click(IDC_COLOR_IMAGE);
    EXPECT_TRUE(Checked(IDC_COLOR_IMAGE));
    EXPECT_FALSE(Checked(IDC_COLOR_BINARY));
    EXPECT_EQ(kFormatBitmap, panel.Panel().colorFormat);
    Click(IDC_BACKGROUND);
    EXPECT_TRUE(Checked(IDC_BACKGROUND));
    EXPECT_FALSE(Checked(IDC_COLOR_IMAGE));
    // Outside a run a click switches no kind on; it asks for the background at once.
    EXPECT_FALSE(panel.Panel().colorOn);
    EXPECT_TRUE(panel.Panel().backgroundDepthPending);
    Click(IDC_RECORD_SKELETON);
    EXPECT_FALSE(Checked(IDC_BACKGROUND));
    // An edit box's notifications are not clicks.
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CAPTURE, EN_CHANGE), 0);
    EXPECT_FALSE(panel.Panel().recording);
}

TEST_F(SaverViewerTest, CaptureReadsTheBoxesAndStopEndsTheRun)
{
    ::SetDlgItemTextW(dialog, IDC_DRIVE, L"D:");
    ::SetDlgItemTextW(dialog, IDC_FOLDER, L"study\\day1");
    ::SetDlgItemTextW(dialog, IDC_SUBFOLDER, L"p01");
    Click(IDC_RECORD_SKELETON);
    Click(IDC_CAPTURE);
    EXPECT_TRUE(panel.Panel().recording);
    EXPECT_EQ(u"D:\\KinectData\\study\\day1\\p01\\Skel", panel.Panel().skeletonPath);
    EXPECT_EQ(platform::FolderState::Folder, disk.QueryFolder(u"D:\\KinectData\\study\\day1\\p01\\Skel"));
    EXPECT_EQ(L"Recording into D:\\KinectData\\study\\day1\\p01", Text(IDC_RECORDING_MESSAGE));
    for (int label : {IDC_SKELETON_WRITER, IDC_COLOR_WRITER, IDC_DEPTH_WRITER}) EXPECT_EQ(L" ... ", Text(label));
    panel.ShowSkeletonBuffering(true);
    EXPECT_EQ(L"Buffering ", Text(IDC_SKELETON_BUFFERING));
    Click(IDC_STOP);
    EXPECT_FALSE(panel.Panel().recording);
    EXPECT_TRUE(panel.Panel().skeletonStopping);
    panel.ShowSkeletonBuffering(false);
    EXPECT_EQ(L"Stopped ", Text(IDC_SKELETON_BUFFERING));

    // A folder text that leaves the tree is refused on the panel.
    ::SetDlgItemTextW(dialog, IDC_FOLDER, L"a\\..\\b");
    Click(IDC_CAPTURE);
    EXPECT_FALSE(panel.Panel().recording);
    EXPECT_NE(std::wstring::npos, Text(IDC_RECORDING_MESSAGE).find(L"No run was started."));
}

// The longest message the panel can show (a refusal naming a folder of the greatest length, above a run's lines)
// wraps within the panel's width, long names too, and what does not fit in its lines is reached by scrolling.
TEST_F(SaverViewerTest, ALongMessageWrapsWithinThePanelAndScrolls)
{
    Click(IDC_RECORD_SKELETON);
    Click(IDC_CAPTURE);
    ASSERT_TRUE(panel.Panel().recording);
    const std::wstring folder(kMaxPathLength - LongestFileSuffix() - 14, L'f');
    ::SetDlgItemTextW(dialog, IDC_FOLDER, (folder + L"?").c_str());
    Click(IDC_CAPTURE);
    HWND message = ::GetDlgItem(dialog, IDC_RECORDING_MESSAGE);
    wchar_t all[2000] = {};
    ::GetWindowTextW(message, all, 2000);
    const std::wstring text = all;
    ASSERT_NE(std::wstring::npos, text.find(L"No run was started.\r\nRecording into C:\\KinectData"))
        << Narrow(text);

    RECT box;
    ::GetClientRect(message, &box);
    const platform::WindowDc window(message);
    HDC dc = window.Get();
    const platform::SelectedObject font(dc, reinterpret_cast<HFONT>(::SendMessageW(message, WM_GETFONT, 0, 0)));
    const LRESULT lines = ::SendMessageW(message, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 2);
    std::wstring joined;
    for (LRESULT i = 0; i < lines; ++i) {
        wchar_t line[300] = {};
        *reinterpret_cast<WORD*>(line) = 299;
        const LRESULT length =
            ::SendMessageW(message, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, line, static_cast<int>(length), &size);
        EXPECT_LE(size.cx, box.right - box.left)
            << "line " << i << ": " << Narrow(std::wstring(line, static_cast<std::size_t>(length)));
        joined += std::wstring(line, static_cast<std::size_t>(length));
    }
    // Every character is on some line: nothing is cut off.
    std::wstring expected;
    for (wchar_t c : text) {
        if (c != L'\r' && c != L'\n') expected += c;
    }
    EXPECT_EQ(expected, joined);
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(::GetScrollInfo(message, SB_VERT, &scroll));
    EXPECT_GE(scroll.nMax - scroll.nMin + 1, static_cast<int>(lines)) << "lines past the box are reached by scrolling";
}

TEST_F(SaverViewerTest, WriterResultsReachTheLabelsWithoutTheWriterWaiting)
{
    // From a writer thread: it returns at once, whatever the dialog's thread is doing.
    std::thread writer([&] {
        panel.ShowWriterResult(RecordedKind::Skeleton, WriteResult::Written);
        panel.ShowWriterResult(RecordedKind::Color, WriteResult::Failed);
        panel.ShowWriterResult(RecordedKind::Depth, WriteResult::Idle);
    });
    writer.join();
    EXPECT_TRUE(PumpUntil([&] { return Text(IDC_SKELETON_WRITER) == L"Recording "; }));
    EXPECT_EQ(L" Cannot Open Bitmap File ", Text(IDC_COLOR_WRITER));
    EXPECT_EQ(L" ...", Text(IDC_DEPTH_WRITER));
    std::thread finishing([&] {
        panel.ShowWriterResult(RecordedKind::Skeleton, WriteResult::Failed);
        panel.ShowWriterResult(RecordedKind::Skeleton, WriteResult::Finished);
    });
    finishing.join();
    EXPECT_TRUE(PumpUntil([&] { return Text(IDC_SKELETON_WRITER) == L"DONE! "; }));

    // Once the dialog is gone the writer's results go nowhere, and nothing waits.
    ::DestroyWindow(dialog);
    std::thread late([&] { panel.ShowWriterResult(RecordedKind::Depth, WriteResult::Written); });
    late.join();
}

}  // namespace
