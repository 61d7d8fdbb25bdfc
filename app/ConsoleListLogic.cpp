// Thread: the console thread (called by the list controls), but nothing here keeps state.
#include "app/ConsoleListLogic.h"

#include <algorithm>

const char16_t* SensorStatusName(runtime::SensorStatus status)
{
    switch (status) {
    case runtime::kStatusReady: return u"Connected";
    case runtime::kStatusInitializing: return u"Initializing";
    case runtime::kStatusNotGenuine: return u"NotGenuine";
    case runtime::kStatusInsufficientBandwidth: return u"InsufficientBandwidth";
    case runtime::kStatusNotSupported: return u"NotSupported";
    case runtime::kStatusDisconnected: return u"Disconnected";
    case runtime::kStatusNotReady: return u"NotReady";
    case runtime::kStatusNotPowered: return u"NotPowered";
    default: return u"Error";
    }
}

SensorListColumns SensorListColumnWidths(int width)
{
    return {std::max(width - 100, 0), std::min(width, 100)};
}

StatusLogColumns StatusLogColumnWidths(int width, int scrollBarWidth)
{
    StatusLogColumns columns{};
    columns.name = std::max(width - 250, 0);
    columns.status = std::min(width, 150);
    // In a log narrower than the two fixed columns and the scroll bar the remainder is negative, which the list
    // view would take as a huge width (the low 16 bits) or as one of its auto-size codes.
    columns.time = std::max(width - columns.status - columns.name - scrollBarWidth, 0);
    return columns;
}

ListNotifyDecision DecideListNotify(int code, std::uint32_t changedMask, std::uint32_t drawStage)
{
    if (code == kNotifyItemChanging && (changedMask & kChangedState) != 0) return {ListNotifyAction::SetResult, 1};
    if (code == kNotifyCustomDraw) {
        switch (drawStage) {
        case kDrawPrePaint:
        case kDrawItemPrePaint: return {ListNotifyAction::SetResult, kDrawNotifyItems};
        case kDrawSubItemPrePaint: return {ListNotifyAction::DrawSubItem, 0};
        default: return {ListNotifyAction::SetResult, 0};
        }
    }
    // A dialog's message result keeps whatever the last notification set, so "no result" must still be 0 here:
    // a stale 1 or 0x20 would make the list view refuse the next text change of a row.
    return {ListNotifyAction::SetResult, 0};
}
