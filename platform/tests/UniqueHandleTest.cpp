// The handle owner's rules with handles that record their closing: each handle is closed exactly once, whichever way
// its owner lets go of it, and the two "no handle" values are never closed.
#include "platform/UniqueHandle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs UniqueResource on plain integers, with TestTraits adding each closed value to this list.
// The tests let owners go in different ways and compare the list with the exact closings expected,
// so a missing, repeated or early close shows. The list is shared by all the tests, so it is
// emptied before each one and between the cases inside a test.
std::vector<int> closed;

// Like kernel handles: 0 and -1 both mean "no handle".
struct TestTraits {
    using Handle = int;
    static Handle Empty() { return 0; }
    static bool IsValid(Handle handle) { return handle != 0 && handle != -1; }
    static void Close(Handle handle) { closed.push_back(handle); }
};

using Owner = platform::UniqueResource<TestTraits>;

class UniqueHandleTest : public testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

TEST_F(UniqueHandleTest, EveryWayOfLettingGoClosesTheHandleExactlyOnce)
{
    // A case must leave 7 as the only closed handle once its lambda has returned and its owners
    // are gone.
    struct Path {
        const char* name;
        std::function<void()> run;
    };
    const Path paths[] = {
        {"end of scope", [] { Owner owner(7); }},
        {"Reset", [] {
             Owner owner(7);
             owner.Reset();
             EXPECT_FALSE(owner);
             EXPECT_EQ(owner.Get(), 0);
         }},
        {"Reset to another handle", [] {
             Owner owner(7);
             owner.Reset(8);
             EXPECT_EQ(closed, std::vector<int>{7});
             // Detached so that the owner's end does not add 8 to the list, which the loop below
             // expects to hold 7 alone.
             EXPECT_EQ(owner.Detach(), 8);
         }},
        {"moved over", [] {
             Owner owner(7);
             // The assignment closes 7 and empties the temporary, whose own end then closes
             // nothing.
             owner = Owner(8);
             EXPECT_EQ(closed, std::vector<int>{7});
             EXPECT_EQ(owner.Detach(), 8);
         }},
        {"moved out, then the new owner ends", [] {
             Owner first(7);
             {
                 Owner second(std::move(first));
                 EXPECT_FALSE(first);
                 EXPECT_TRUE(closed.empty());
             }
             // Only the inner owner has ended here; the emptied first one must add nothing when it
             // ends later.
             EXPECT_EQ(closed, std::vector<int>{7});
         }},
        {"move-assigned out, then both end", [] {
             Owner first(7);
             Owner second;
             second = std::move(first);
             EXPECT_FALSE(first);
             EXPECT_EQ(second.Get(), 7);
         }},
        {"moved onto itself", [] {
             Owner owner(7);
             Owner& alias = owner;
             // Source and target are one object: 7 must stay held, and is closed only at the end
             // of the scope.
             owner = std::move(alias);
             EXPECT_TRUE(closed.empty());
             EXPECT_EQ(owner.Get(), 7);
         }},
    };
    for (const Path& path : paths) {
        // SetUp runs once per test, not once per case, so the list is emptied here as well.
        closed.clear();
        path.run();
        EXPECT_EQ(closed, std::vector<int>{7}) << path.name;
    }
}

TEST_F(UniqueHandleTest, NullAndTheInvalidValueAreBothNoHandleAndAreNeverClosed)
{
    for (int none : {0, -1}) {
        {
            Owner owner(none);
            EXPECT_FALSE(owner) << none;
            EXPECT_EQ(owner.Get(), 0) << "kept as the one empty value";
            owner.Reset(none);
            Owner other(std::move(owner));
            // The empty value has now gone through a constructor, a Reset and two moves; the check
            // for exactly {5} below also proves that none of them closed anything.
            owner = std::move(other);
        }
        {
            // Replacing a real handle by "no handle" closes the real one only.
            Owner owner(5);
            owner.Reset(none);
            EXPECT_FALSE(owner);
        }
        EXPECT_EQ(closed, std::vector<int>{5}) << none;
        closed.clear();
    }
}

TEST_F(UniqueHandleTest, DetachHandsTheHandleOverUnclosed)
{
    int handle = 0;
    {
        Owner owner(9);
        handle = owner.Detach();
        EXPECT_FALSE(owner);
    }
    EXPECT_EQ(handle, 9);
    // Checked after the owner's scope has ended, so its destructor has run and found nothing to
    // close.
    EXPECT_TRUE(closed.empty());
}

TEST_F(UniqueHandleTest, ABorrowedHandleIsNeverClosed)
{
    {
        const platform::Borrowed<int> borrowed(4);
        // Borrowed can be copied because it has no closing duty; both copies end before the check.
        const platform::Borrowed<int> copy = borrowed;
        EXPECT_EQ(copy.Get(), 4);
    }
    EXPECT_TRUE(closed.empty());
}

}  // namespace
