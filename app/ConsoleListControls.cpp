// Thread: the console thread (see ConsoleListControls.h).
#include "app/ConsoleListControls.h"

#include "app/ConsoleListLogic.h"
#include "platform/GdiObject.win32.h"
#include "resources/resource.h"

#include <cwchar>
#include <string>

namespace {

// SensorStatusText hands char16_t text to Windows as wchar_t by a plain pointer cast, which works
// only while both types have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

// Shared by every list of the process: made once and kept for its life.
platform::UniqueFont normalFont;
// Made by the first SensorListControl, for the status line of a sensor row.
platform::UniqueFont largeFont;
// Made by the first StatusLogListControl, for the log's second column.
platform::UniqueFont boldFont;
platform::UniqueBitmap sensorBitmap;

// A positive height asks for the whole line's height, internal leading included, not just the
// letters' height: 15 gives lines about 15 pixels tall.
HFONT MakeFont(int height, int weight)
{
    return ::CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, FF_SWISS, L"Segoe UI");
}

}  // namespace

const wchar_t* SensorStatusText(runtime::SensorStatus status)
{
    return reinterpret_cast<const wchar_t*>(SensorStatusName(status));
}

void FormatLogTime(const std::tm& time, wchar_t (&text)[260])
{
    // Leaves an empty string rather than stack contents if the formatting writes nothing. With
    // English markers 15:07 becomes "3:07 PM" and 00:05 becomes "12:05 AM".
    text[0] = L'\0';
    std::wcsftime(text, 260, L"%#I:%M %p", &time);
}

CustomDrawListControl::CustomDrawListControl(HWND listView, int columnCount)
    : listView(listView), columnCount(columnCount)
{
    if (!normalFont) normalFont.Reset(MakeFont(15, FW_NORMAL));
    ::SendMessageW(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    // The columns must exist before SetRow can store texts in them. An empty mask gives them
    // neither title nor width; ResizeColumns sets the widths later.
    for (int column = 0; column < columnCount; ++column) {
        LVCOLUMNW description{};
        ::SendMessageW(listView, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&description));
    }
}

int CustomDrawListControl::FindRow(const wchar_t* key) const
{
    LVFINDINFOW find{};
    // Without LVFI_PARTIAL the whole text has to match, and the start index -1 searches from the
    // first row. Among rows with equal keys the topmost wins.
    find.flags = LVFI_STRING;
    find.psz = key;
    return static_cast<int>(::SendMessageW(listView, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(&find)));
}

void CustomDrawListControl::CellText(int row, int column, wchar_t (&text)[260]) const
{
    // Cleared first, so that a failed read gives an empty text to draw.
    for (wchar_t& c : text) c = L'\0';
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 260;
    ::SendMessageW(listView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void CustomDrawListControl::SetColumnWidth(int column, int width)
{
    ::SendMessageW(listView, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width & 0xFFFF, 0));
}

bool CustomDrawListControl::SetRow(const wchar_t* const* values, int count, bool alwaysAdd)
{
    if (!values || count <= 0 || !values[0]) return false;
    // The first column is the key, which is why a null first text is refused above while later
    // ones may be null.
    int row = FindRow(values[0]);
    bool added = false;
    if (row < 0 || alwaysAdd) {
        LVITEMW item{};
        // Inserting at the row count appends. The row starts blank, and the loop below fills it
        // through the index the list view returned.
        item.iItem = static_cast<int>(::SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
        row = static_cast<int>(::SendMessageW(listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0) return false;
        added = true;
    }
    // The key column is written again too, so an updated row takes over the letter case of the new
    // name.
    for (int column = 0; column < count; ++column) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row;
        item.iSubItem = column;
        item.pszText = const_cast<wchar_t*>(values[column] ? values[column] : L"");
        // Image 0 of the image list, which holds none: nothing is drawn for it.
        item.iImage = 0;
        ::SendMessageW(listView, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // HandleSensorStatus makes the sensor list one row taller on true, so an update or a failed
    // insert must not report an addition.
    return added;
}

INT_PTR CustomDrawListControl::HandleListNotify(const NMHDR* notification, HWND dialog)
{
    if (!notification) return 1;
    // Both stay 0 for other notifications. The header may be read as a larger structure only once
    // the code shows which one it is.
    std::uint32_t changedMask = 0;
    std::uint32_t drawStage = 0;
    const int code = static_cast<int>(notification->code);
    if (code == kNotifyItemChanging) {
        changedMask = reinterpret_cast<const NMLISTVIEW*>(notification)->uChanged;
    } else if (code == kNotifyCustomDraw) {
        drawStage = reinterpret_cast<const NMLVCUSTOMDRAW*>(notification)->nmcd.dwDrawStage;
    }
    const ListNotifyDecision decision = DecideListNotify(code, changedMask, drawStage);
    LRESULT result = decision.result;
    if (decision.action == ListNotifyAction::DrawSubItem) {
        // The list view hands out its custom-draw record for the cell to be drawn; it is ours until we return.
        result = DrawSubItem(reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(notification)));
    }
    ::SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    // For WM_NOTIFY a dialog procedure's return value only says that the message was handled; the
    // list view receives the result stored under DWLP_MSGRESULT.
    return 1;
}

SensorListControl::SensorListControl(HWND listView) : CustomDrawListControl(listView, 2)
{
    if (!sensorBitmap) {
        sensorBitmap.Reset(static_cast<HBITMAP>(
            ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_SENSOR), IMAGE_BITMAP, 0, 0, 0)));
    }
    if (!largeFont) largeFont.Reset(MakeFont(25, FW_MEDIUM));
    // A mask of 0 replaces all extended styles, so the current ones are read and kept; otherwise
    // the base constructor's full-row selection would be lost.
    const LRESULT styles = ::SendMessageW(listView, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    ::SendMessageW(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, styles | LVS_EX_SUBITEMIMAGES);
    // No image is ever added: the list's 55-pixel image height is what makes every row that tall. The list view
    // destroys the image list with itself.
    HIMAGELIST images = ::ImageList_Create(100, kSensorRowHeight, ILC_COLORDDB, 1, 1);
    ::SendMessageW(listView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

// The stored columns differ from what is shown: cell 0 draws the status text of column 1 above the
// name, and cell 1 shows the picture instead of its text.
LRESULT SensorListControl::DrawSubItem(NMLVCUSTOMDRAW* customDraw)
{
    const int row = static_cast<int>(customDraw->nmcd.dwItemSpec);
    HDC context = customDraw->nmcd.hdc;
    RECT cell = customDraw->nmcd.rc;
    if (customDraw->iSubItem == 0) {
        ::FillRect(context, &cell, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        wchar_t text[260];
        CellText(row, 1, text);
        ::SelectObject(context, largeFont.Get());
        // DrawTextW returns the height of the text, which moves the name below the status: about
        // 25 pixels down, leaving some 30 of the 55-pixel row.
        const int statusHeight = ::DrawTextW(context, text, -1, &cell, DT_SINGLELINE | DT_NOPREFIX);
        ::OffsetRect(&cell, 0, statusHeight);
        CellText(row, 0, text);
        ::SelectObject(context, normalFont.Get());
        ::DrawTextW(context, text, -1, &cell, DT_SINGLELINE | DT_NOPREFIX);
    } else if (customDraw->iSubItem == 1) {
        const platform::UniqueMemoryDc picture(::CreateCompatibleDC(context));
        // Declared after the memory DC and so destroyed before it. The bitmap is shared, and GDI
        // allows it in only one DC at a time.
        const platform::SelectedObject shown(picture.Get(), sensorBitmap.Get());
        if (picture) {
            ::BitBlt(context, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, picture.Get(), 0,
                     0, SRCCOPY);
        }
    }
    // Keeps the list view from drawing its own text over the cell.
    return CDRF_SKIPDEFAULT;
}

void SensorListControl::ResizeColumns(int width)
{
    const SensorListColumns columns = SensorListColumnWidths(width);
    SetColumnWidth(0, columns.name);
    SetColumnWidth(1, columns.status);
}

void SensorListControl::RemoveRow(const wchar_t* sensorName)
{
    if (!sensorName) return;
    const int row = FindRow(sensorName);
    // The list shrinks only if a row really went, or its height would no longer match its rows.
    if (row < 0 || !::SendMessageW(listView, LVM_DELETEITEM, row, 0)) return;
    RECT client;
    // Mirrors GrowClientHeight, which adds the same height for a new row: a frameless list of
    // three rows goes from 165 to 110 pixels. HandleSensorStatus then calls LayoutControls to move
    // up what lies below.
    if (!::GetClientRect(listView, &client)) return;
    ::SetWindowPos(listView, nullptr, 0, 0, client.right, client.bottom - kSensorRowHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

StatusLogListControl::StatusLogListControl(HWND listView) : CustomDrawListControl(listView, 3)
{
    if (!boldFont) boldFont.Reset(MakeFont(15, FW_BOLD));
    ::ShowScrollBar(listView, SB_HORZ, FALSE);
}

LRESULT StatusLogListControl::DrawSubItem(NMLVCUSTOMDRAW* customDraw)
{
    ::SelectObject(customDraw->nmcd.hdc, customDraw->iSubItem == 1 ? boldFont.Get() : normalFont.Get());
    return CDRF_DODEFAULT;
}

void StatusLogListControl::ResizeColumns(int width)
{
    const StatusLogColumns columns = StatusLogColumnWidths(width, ::GetSystemMetrics(SM_CXVSCROLL));
    SetColumnWidth(0, columns.name);
    SetColumnWidth(1, columns.status);
    SetColumnWidth(2, columns.time);
}

void StatusLogListControl::AddLogEntry(const wchar_t* sensorName, runtime::SensorStatus status)
{
    AddLogRow(sensorName, SensorStatusText(status));
}

void StatusLogListControl::AddLogNote(const wchar_t* sensorName, const wchar_t* note)
{
    // Neither argument may be null, since both go straight into string operations; the
    // WM_SENSOR_NOTICE handler checks its two before calling.
    const std::wstring text = std::wstring(sensorName) + L": " + note;
    AddLogRow(text.c_str(), L"Note");
}

void StatusLogListControl::AddLogRow(const wchar_t* first, const wchar_t* second)
{
    wchar_t time[260];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    FormatLogTime(local, time);
    const wchar_t* const values[] = {first, second, time};
    // Always appends: a sensor reports many times under the same name, and a lookup would
    // overwrite its earlier entry.
    SetRow(values, 3, true);
    const LRESULT rows = ::SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0);
    // The new row is the last one, and FALSE asks for it to be entirely visible, not just partly.
    if (rows > 0) ::SendMessageW(listView, LVM_ENSUREVISIBLE, static_cast<WPARAM>(rows - 1), FALSE);
}
