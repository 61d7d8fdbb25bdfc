/*
 * Checks a table of names against IsReservedDeviceName: device names count in any case, with
 * extensions or a trailing space, while longer or merely similar names do not.
 */
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNames, DeviceNamesAreReservedWhateverTheirCaseOrExtension)
{
    struct Case {
        std::u16string name;
        bool reserved;
    };
    const Case cases[] = {
        {u"CON", true},      {u"con", true},      {u"Con.txt", true},   {u"NUL ", true},   {u"aux.tar.gz", true},
        {u"COM1", true},     {u"com9", true},     {u"COM0", true},      {u"LPT0", true},   {u"lpt\u00B9", true},
        {u"CONIN$", true},   {u"conout$.log", true},
        {u"CONSOLE", false}, {u"COM10", false},   {u"COM", false},      {u"LPTX", false},  {u"day1", false},
        {u"", false},        {u"NULL", false},    {u"xCON", false},
    };
    for (const Case& c : cases) {
        // Narrows each UTF-16 unit to one char, which is enough to identify the failing case in
        // the output.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(platform::IsReservedDeviceName(c.name), c.reserved);
    }
}

}  // namespace
