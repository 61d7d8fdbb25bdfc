/*
 * Writes and reads the skeleton index as CSV text. The reader takes one line at a time and stops
 * at the first it cannot read, keeping the lines before it and recording the line's number and the
 * reason. Host times pass through FormatMs and ParseMs, so they stay whole microseconds.
 */
#include "formats/SkeletonIndex.h"

#include "formats/ParseNumber.h"
#include "formats/SessionTime.h"

namespace {

constexpr std::string_view kHeader = "frame_number,time_stamp_ms,host_time_ms";

}  // namespace

std::string SkeletonIndexHeader() { return std::string(kHeader) + "\r\n"; }

std::string FormatSkeletonIndexLine(const SkeletonIndexLine& line)
{
    return std::to_string(line.frameNumber) + "," + std::to_string(line.timeStampMs) + "," + FormatMs(line.hostUs) +
           "\r\n";
}

SkeletonIndex ParseSkeletonIndex(std::string_view text)
{
    SkeletonIndex index;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        // A cut number such as "15" from "1523.456" would still parse, so a missing line end
        // counts as damage whatever the line holds.
        if (end == std::string_view::npos) {
            index.damagedLine = lineNumber;
            index.damage = "the line has no line end (the file is cut)";
            return index;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNumber == 1) {
            if (line != kHeader) {
                index.damagedLine = 1;
                index.damage = "the header is not " + std::string(kHeader);
                return index;
            }
            continue;
        }
        const std::size_t first = line.find(',');
        // Without a first comma the second is npos too, which leaves hostUs empty below.
        const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
        SkeletonIndexLine parsed;
        std::optional<std::int64_t> hostUs;
        if (second != std::string_view::npos && line.find(',', second + 1) == std::string_view::npos) {
            hostUs = ParseMs(line.substr(second + 1));
        }
        // hostUs is tested first: it is set only when there are exactly two commas, which the
        // substr positions rely on.
        if (!hostUs || !ParseNumber(line.substr(0, first), &parsed.frameNumber) ||
            !ParseNumber(line.substr(first + 1, second - first - 1), &parsed.timeStampMs)) {
            index.damagedLine = lineNumber;
            index.damage = "expected frame_number,time_stamp_ms,host_time_ms";
            return index;
        }
        parsed.hostUs = *hostUs;
        index.lines.push_back(parsed);
    }
    if (lineNumber == 0) {
        index.damagedLine = 1;
        index.damage = "the file is empty";
    }
    return index;
}
