// The reference type's rules with an interface that counts: every reference taken is given back exactly once,
// whichever way its holder lets go of it, and nothing is given back that was not taken.
#include "runtime/Reference.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Starts with the one reference that its creator (a runtime handing it out) holds.
class Counted {
public:
    std::uint32_t AddRef() { return static_cast<std::uint32_t>(++references); }
    std::uint32_t Release()
    {
        EXPECT_GT(references, 0) << "released more often than referenced";
        return static_cast<std::uint32_t>(--references);
    }
    int references = 1;
};

using Ref = runtime::Reference<Counted>;

TEST(ReferenceTest, TakingAddsOneAndAdoptingAddsNone)
{
    Counted object;
    {
        Ref taken(&object);
        EXPECT_EQ(object.references, 2);
        Ref adopted = Ref::Adopt(&object);
        EXPECT_EQ(object.references, 2);
        Ref shared = taken.Share();
        EXPECT_EQ(object.references, 3);
        EXPECT_EQ(shared.Get(), &object);
        EXPECT_TRUE(shared == &object);
    }
    // The adopted reference was the creator's: it went too.
    EXPECT_EQ(object.references, 0);
}

TEST(ReferenceTest, EveryWayOfLettingGoGivesTheReferenceBackExactlyOnce)
{
    struct Path {
        const char* name;
        std::function<void(Counted&)> run;
    };
    const Path paths[] = {
        {"end of scope", [](Counted& object) { Ref reference(&object); }},
        {"Reset", [](Counted& object) {
             Ref reference(&object);
             reference.Reset();
             EXPECT_FALSE(reference);
             reference.Reset();
         }},
        {"moved over", [](Counted& object) {
             Counted other;
             Ref reference(&object);
             reference = Ref(&other);
             EXPECT_EQ(object.references, 1);
             EXPECT_EQ(other.references, 2);
         }},
        {"moved out, then the new holder ends", [](Counted& object) {
             Ref first(&object);
             {
                 Ref second(std::move(first));
                 EXPECT_FALSE(first);
                 EXPECT_EQ(object.references, 2);
             }
         }},
        {"moved onto itself", [](Counted& object) {
             Ref reference(&object);
             Ref& alias = reference;
             reference = std::move(alias);
             EXPECT_EQ(object.references, 2);
         }},
        {"Put gives back the held one before the out parameter is filled", [](Counted& object) {
             Counted next;
             Ref reference(&object);
             Counted** slot = reference.Put();
             EXPECT_EQ(object.references, 1);
             EXPECT_EQ(*slot, nullptr);
             // What a runtime does with an out parameter: one reference for the caller.
             next.AddRef();
             *slot = &next;
             EXPECT_EQ(reference.Get(), &next);
             reference.Reset();
             EXPECT_EQ(next.references, 1);
         }},
    };
    for (const Path& path : paths) {
        Counted object;
        path.run(object);
        EXPECT_EQ(object.references, 1) << path.name;
    }
}

TEST(ReferenceTest, DetachHandsTheReferenceToTheCaller)
{
    Counted object;
    Counted* handed = nullptr;
    {
        Ref reference(&object);
        handed = reference.Detach();
        EXPECT_FALSE(reference);
    }
    EXPECT_EQ(object.references, 2);
    handed->Release();
    EXPECT_EQ(object.references, 1);
}

TEST(ReferenceTest, NullHoldsNothingOnAnyPath)
{
    Ref empty;
    Ref fromNull(static_cast<Counted*>(nullptr));
    EXPECT_FALSE(empty);
    EXPECT_FALSE(fromNull.Share());
    EXPECT_EQ(fromNull.Detach(), nullptr);
    empty = std::move(fromNull);
    *empty.Put() = nullptr;
    EXPECT_EQ(empty.Get(), nullptr);
}

}  // namespace
