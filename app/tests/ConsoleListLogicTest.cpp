// Status names, column widths and the list views' notification results of the console lists.
#include "app/ConsoleListLogic.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Table-driven checks of the functions that decide what the console's lists show, run on plain
// values without creating a window. Status codes go through SensorStatusName, list widths through
// the two column functions, and notification codes through DecideListNotify. Each table row holds
// the inputs beside the expected output, and the loop reports a mismatch with the row's input or
// label. The checks are EXPECT, so one failing row does not hide the rows after it.
struct StatusCase {
    std::uint32_t status;
    const char16_t* name;
};

TEST(SensorStatusNameTest, NamesEveryStatusOfTheRuntimeAndErrorForTheRest)
{
    const StatusCase cases[] = {
        {0x00000000, u"Connected"},
        {0x03010001, u"Initializing"},
        {0x83010006, u"NotGenuine"},
        {0x83010007, u"InsufficientBandwidth"},
        {0x83010008, u"NotSupported"},
        {0x83010014, u"Disconnected"},
        {0x83010015, u"NotReady"},
        {0x8301027F, u"NotPowered"},
        // Neighbours of defined values and other codes.
        {0x00000001, u"Error"},
        {0x03010002, u"Error"},
        {0x83010009, u"Error"},
        {0x83010016, u"Error"},
        {0x0301027F, u"Error"},
        {0xFFFFFFFF, u"Error"},
    };
    for (const StatusCase& c : cases) {
        // The std::u16string makes this compare characters; two char16_t pointers would be
        // compared by address. The code is printed in hex to match the table.
        EXPECT_EQ(std::u16string(SensorStatusName(runtime::Code(c.status))), c.name) << std::hex << c.status;
    }
}

struct SensorWidthCase {
    int width;
    int name;
    int status;
};

// The status column takes up to 100 pixels first and the name gets the rest: at 101 that leaves 1,
// at 552 it leaves 452.
TEST(ColumnWidthsTest, SensorListGivesTheStatusPictureUpTo100Pixels)
{
    const SensorWidthCase cases[] = {{0, 0, 0}, {40, 0, 40}, {100, 0, 100}, {101, 1, 100}, {552, 452, 100}};
    for (const SensorWidthCase& c : cases) {
        const SensorListColumns columns = SensorListColumnWidths(c.width);
        EXPECT_EQ(columns.name, c.name) << c.width;
        EXPECT_EQ(columns.status, c.status) << c.width;
    }
}

struct LogWidthCase {
    int width;
    int name;
    int status;
    int time;
};

// From 250 pixels on the name column takes width - 250. Below that the time column shrinks first:
// at 200, 50 pixels remain beside the status, less 17 for the scroll bar, so 33.
TEST(ColumnWidthsTest, StatusLogKeepsStatusAndTimeFixedFrom250PixelsOn)
{
    constexpr int kScrollBar = 17;
    const LogWidthCase cases[] = {
        {555, 305, 150, 100 - kScrollBar},
        {250, 0, 150, 100 - kScrollBar},
        {249, 0, 150, 99 - kScrollBar},
        {200, 0, 150, 50 - kScrollBar},
        // Too narrow for the scroll bar beside the status column: the time column is empty, never negative.
        {160, 0, 150, 0},
        {150, 0, 150, 0},
        {90, 0, 90, 0},
        {0, 0, 0, 0},
    };
    for (const LogWidthCase& c : cases) {
        const StatusLogColumns columns = StatusLogColumnWidths(c.width, kScrollBar);
        EXPECT_EQ(columns.name, c.name) << c.width;
        EXPECT_EQ(columns.status, c.status) << c.width;
        EXPECT_EQ(columns.time, c.time) << c.width;
    }
}

TEST(ColumnWidthsTest, WideStatusLogFillsItsWidthBesideTheScrollBar)
{
    // The sum holds while the time column is not cut off at 0. At width 160 it would fail: 150 + 0
    // + 21 is 171.
    for (int width = 250; width < 2000; width += 97) {
        const StatusLogColumns columns = StatusLogColumnWidths(width, 21);
        EXPECT_EQ(columns.name + columns.status + columns.time + 21, width) << width;
    }
}

struct NotifyCase {
    const char* what;
    int code;
    std::uint32_t changedMask;
    std::uint32_t drawStage;
    ListNotifyAction action;
    std::intptr_t result;
};

// A list view drops an item change when the answer is 1. It sends the item and sub-item draw
// stages only if the stage before asked for them, so both earlier stages must return
// kDrawNotifyItems for DrawSubItem to be reached.
TEST(ListNotifyTest, RefusesSelectionAndAsksForEveryCellOfTheCustomDraw)
{
    constexpr int kClick = -2;
    constexpr int kItemChanged = -101;
    const NotifyCase cases[] = {
        {"state change refused", kNotifyItemChanging, kChangedState, 0, ListNotifyAction::SetResult, 1},
        {"state and text change refused", kNotifyItemChanging, kChangedState | 0x1, 0, ListNotifyAction::SetResult,
         1},
        {"text change allowed", kNotifyItemChanging, 0x1, 0, ListNotifyAction::SetResult, 0},
        {"image change allowed", kNotifyItemChanging, 0x2, 0, ListNotifyAction::SetResult, 0},
        {"pre-paint", kNotifyCustomDraw, 0, kDrawPrePaint, ListNotifyAction::SetResult, kDrawNotifyItems},
        {"item pre-paint", kNotifyCustomDraw, 0, kDrawItemPrePaint, ListNotifyAction::SetResult, kDrawNotifyItems},
        {"sub-item pre-paint", kNotifyCustomDraw, 0, kDrawSubItemPrePaint, ListNotifyAction::DrawSubItem, 0},
        {"post-paint", kNotifyCustomDraw, 0, 0x2, ListNotifyAction::SetResult, 0},
        {"item post-paint", kNotifyCustomDraw, 0, 0x10002, ListNotifyAction::SetResult, 0},
        {"pre-erase", kNotifyCustomDraw, 0, 0x3, ListNotifyAction::SetResult, 0},
        // The draw stage of a custom draw means nothing for other codes.
        {"click", kClick, kChangedState, kDrawSubItemPrePaint, ListNotifyAction::SetResult, 0},
        {"item changed", kItemChanged, kChangedState, 0, ListNotifyAction::SetResult, 0},
    };
    for (const NotifyCase& c : cases) {
        const ListNotifyDecision decision = DecideListNotify(c.code, c.changedMask, c.drawStage);
        EXPECT_EQ(decision.action, c.action) << c.what;
        // For DrawSubItem the table's 0 is a placeholder, so the result is compared for SetResult
        // alone.
        if (c.action == ListNotifyAction::SetResult) {
            EXPECT_EQ(decision.result, c.result) << c.what;
        }
    }
}

}  // namespace
