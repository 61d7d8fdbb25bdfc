// The console's two list views: the sensor list (control 139: each sensor's status in large type above its name,
// and the sensor picture) and the status log (control 136: one row per status change with the time of day).
// The wrappers set the views up, keep rows keyed by sensor name, draw the cells through custom draw and fit the
// columns to the width.
//
// Thread: the console thread, from its dialog procedure. The shared fonts and the sensor bitmap are made there
// on first use and kept for the life of the process.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <windows.h>
#include <commctrl.h>

#include <ctime>

class CustomDrawListControl {
public:
    CustomDrawListControl(const CustomDrawListControl&) = delete;
    CustomDrawListControl& operator=(const CustomDrawListControl&) = delete;
    virtual ~CustomDrawListControl() = default;

    // Draws one cell; returns the custom-draw result for the list view.
    virtual LRESULT DrawSubItem(NMLVCUSTOMDRAW* customDraw) = 0;
    // Fits the columns to the list's client width in pixels.
    virtual void ResizeColumns(int width) = 0;

    // Finds the row whose first column is values[0] (letter case ignored), or appends one when there is none or
    // `alwaysAdd` is set, and sets its `count` texts; true when a row was appended.
    bool SetRow(const wchar_t* const* values, int count, bool alwaysAdd);
    // For every WM_NOTIFY from this list: sets the dialog's message result and returns 1 (handled).
    INT_PTR HandleListNotify(const NMHDR* notification, HWND dialog);

    HWND ListView() const { return listView; }

protected:
    CustomDrawListControl(HWND listView, int columnCount);
    // The row whose first column equals `key` (letter case ignored), or -1.
    int FindRow(const wchar_t* key) const;
    // The text of one cell, at most 259 characters.
    void CellText(int row, int column, wchar_t (&text)[260]) const;
    void SetColumnWidth(int column, int width);

    HWND listView;
    int columnCount;
};

class SensorListControl final : public CustomDrawListControl {
public:
    explicit SensorListControl(HWND listView);

    LRESULT DrawSubItem(NMLVCUSTOMDRAW* customDraw) override;
    void ResizeColumns(int width) override;

    // Deletes the sensor's row and shrinks the list by one row height; a name not listed changes nothing.
    void RemoveRow(const wchar_t* sensorName);
};

class StatusLogListControl final : public CustomDrawListControl {
public:
    explicit StatusLogListControl(HWND listView);

    LRESULT DrawSubItem(NMLVCUSTOMDRAW* customDraw) override;
    void ResizeColumns(int width) override;

    // Appends a row: the sensor's name, its status name and the local time of day.
    void AddLogEntry(const wchar_t* sensorName, runtime::SensorStatus status);
    // Appends a row for a note of the runtime's: "name: note" in the wide first column, "Note" and the time.
    void AddLogNote(const wchar_t* sensorName, const wchar_t* note);
    // Appends a row with texts of the console's own in place of a name and a status, and the time; the row is
    // scrolled into view.
    void AddLogRow(const wchar_t* first, const wchar_t* second);
};

// The status name of the portable table as the Windows text it is.
const wchar_t* SensorStatusText(runtime::SensorStatus status);
// "%#I:%M %p" of the time: the hour without a leading zero, the minute, the locale's AM/PM marker.
void FormatLogTime(const std::tm& time, wchar_t (&text)[260]);
