// The GDI owners: a memory device context and a GDI object are deleted with their owner, and a selection puts back
// what it replaced when it ends, so that the object it selected can then be deleted.
#include "platform/GdiObject.win32.h"

#include <gtest/gtest.h>

namespace {

HBITMAP MakeBitmap() { return ::CreateBitmap(4, 4, 1, 32, nullptr); }

HGDIOBJ SelectedBitmap(HDC dc) { return ::GetCurrentObject(dc, OBJ_BITMAP); }

TEST(GdiObjectTest, OwnersDeleteWhatTheyHoldWhenTheyGo)
{
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    {
        const platform::UniqueMemoryDc memory(::CreateCompatibleDC(nullptr));
        const platform::UniqueBitmap owned(MakeBitmap());
        ASSERT_TRUE(memory);
        ASSERT_TRUE(owned);
        dc = memory.Get();
        bitmap = owned.Get();
        EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), ::GetObjectType(dc));
        EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), ::GetObjectType(bitmap));
    }
    EXPECT_EQ(0u, ::GetObjectType(dc));
    EXPECT_EQ(0u, ::GetObjectType(bitmap));
}

TEST(GdiObjectTest, ASelectionPutsBackWhatItReplacedWhenItEndsOrSelectsAnother)
{
    const platform::UniqueMemoryDc memory(::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(memory);
    const HGDIOBJ original = SelectedBitmap(memory.Get());
    platform::UniqueBitmap first(MakeBitmap());
    platform::UniqueBitmap second(MakeBitmap());
    {
        platform::SelectedObject selection(memory.Get(), first.Get());
        ASSERT_TRUE(selection);
        EXPECT_EQ(first.Get(), SelectedBitmap(memory.Get()));
        selection.Select(memory.Get(), second.Get());
        EXPECT_EQ(second.Get(), SelectedBitmap(memory.Get()));
        // The first bitmap has left the DC: it can be deleted now.
        EXPECT_NE(0, ::DeleteObject(first.Detach()));
    }
    EXPECT_EQ(original, SelectedBitmap(memory.Get()));
    EXPECT_NE(0, ::DeleteObject(second.Detach()));
    platform::SelectedObject nothing(memory.Get(), nullptr);
    EXPECT_FALSE(nothing);
}

}  // namespace
