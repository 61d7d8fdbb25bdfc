// Portable; called on the sensor window thread.
#include "panels/ReadingLabels.h"

#include <cstdio>

namespace panels {

std::u16string FormatTwoDecimals(double value, const char* suffix)
{
    char text[kLabelBufferSize] = {};
    int length = std::snprintf(text, sizeof text, "%.2f%s", value, suffix);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) >= sizeof text) length = static_cast<int>(sizeof text) - 1;
    // The formatted number and the suffixes are plain ASCII.
    return std::u16string(text, text + length);
}

}  // namespace panels
