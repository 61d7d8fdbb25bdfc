// The console lists' decisions that need no window: status names, column widths and what a list view
// notification asks for. Portable; the Windows shell (ConsoleListControls.h) calls it on the console thread.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstdint>

// Every row of the sensor list is this tall: its image list's images are 55 pixels high.
constexpr int kSensorRowHeight = 55;

// The display name of a sensor status; "Error" for every value the runtime does not define.
const char16_t* SensorStatusName(runtime::SensorStatus status);

struct SensorListColumns {
    int name;
    int status;
};

struct StatusLogColumns {
    int name;
    int status;
    int time;
};

// Column widths for a list of `width` pixels (its client width).
SensorListColumns SensorListColumnWidths(int width);
// The time column takes what the other two leave beside the vertical scroll bar, but never less than nothing.
StatusLogColumns StatusLogColumnWidths(int width, int scrollBarWidth);

// What the console's list views ask for through WM_NOTIFY.
enum class ListNotifyAction {
    // Set this result (ListNotifyDecision::result).
    SetResult,
    // Set the result of the list's own DrawSubItem.
    DrawSubItem,
};

struct ListNotifyDecision {
    ListNotifyAction action;
    std::intptr_t result;
};

// Notification and draw-stage codes, as the common controls define them.
constexpr int kNotifyItemChanging = -100;
constexpr int kNotifyCustomDraw = -12;
constexpr std::uint32_t kChangedState = 0x8;
constexpr std::uint32_t kDrawPrePaint = 0x1;
constexpr std::uint32_t kDrawItemPrePaint = 0x10001;
constexpr std::uint32_t kDrawSubItemPrePaint = 0x30001;
constexpr std::intptr_t kDrawNotifyItems = 0x20;
constexpr std::intptr_t kDrawSkipDefault = 0x4;

// `changedMask` is read only for item changes and `drawStage` only for custom draw. A state change is refused, so
// rows can never be selected or focused; every other notification gets the default result 0.
ListNotifyDecision DecideListNotify(int code, std::uint32_t changedMask, std::uint32_t drawStage);
