// Run folder names from sensor ids: readable, unique whatever the case, and always a name the recording panel's
// folder box takes, whatever the id holds.
#include "session/RunFolderNames.h"

#include "recording/RecordingPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// All ids go through one call, since a name depends on the ids before it; each result must equal
// the expected name at its index and also pass ParseFolderText as a single folder.
TEST(RunFolderNames, AreReadableSafeAndUnique)
{
    const std::vector<std::u16string> ids = {
        u"front",
        u"USB\\VID_045E&PID_02AE\\A00366A08793039A",
        u"side: left/right?",
        u"",
        u"CON",
        u"nul.txt",
        u"trailing. ",
        u" leading",
        u"..",
        u"FRONT",
        u"front",
        u"caf\u00e9 \U0001F600",
        std::u16string(100, u'x'),
        std::u16string(100, u'x'),
        std::u16string(63, u'y') + u"\U0001F600",
        u"tab\there\x01",
    };
    // The suffix counts towards the 64 characters, so the second run of x is cut to 62 before
    // "-2". The y id has 65 UTF-16 units, the last two a surrogate pair; cutting at 64 would split
    // it, so the name ends at 63.
    const std::vector<std::u16string> expected = {
        u"front",
        u"USB_VID_045E&PID_02AE_A00366A08793039A",
        u"side_ left_right_",
        u"sensor",
        u"_CON",
        u"_nul.txt",
        u"trailing__",
        u"_leading",
        u"__",
        u"FRONT-2",
        u"front-3",
        u"caf\u00e9 \U0001F600",
        std::u16string(64, u'x'),
        std::u16string(62, u'x') + u"-2",
        std::u16string(63, u'y'),
        u"tab_here_",
    };
    const std::vector<std::u16string> names = session::RunFolderNames(ids);
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], expected[i]) << i;
        std::u16string message;
        const auto parsed = ParseFolderText(names[i], u"Folder Name", &message);
        // Fatal, because the next check dereferences the result.
        ASSERT_TRUE(parsed) << i;
        EXPECT_EQ(parsed->size(), 1u) << i;
        EXPECT_LE(names[i].size(), session::kMaxRunFolderName) << i;
    }
}

}  // namespace
