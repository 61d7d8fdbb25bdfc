// The skeleton frames' times, "Skeleton_Index.csv" in a run's Skel folder: one line per skeleton frame written to
// the skeleton files, in their order, with the sensor's frame number and time stamp (as in the records) and the
// frame's time on the session's clock, so that skeletons line up with the colour and depth frames and with the
// other sensors' frames of a session. A header line first; CR LF line ends, as the other index files.
//
//   frame_number,time_stamp_ms,host_time_ms
//   57,1900,1523.456
//
// Portable and stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kSkeletonIndexFileName[] = u"Skeleton_Index.csv";

struct SkeletonIndexLine {
    std::uint32_t frameNumber = 0;
    std::int64_t timeStampMs = 0;
    // Microseconds on the session's clock, written as milliseconds with three decimals.
    std::int64_t hostUs = 0;
};

// The header line, with its CR LF.
std::string SkeletonIndexHeader();
// One line, with its CR LF.
std::string FormatSkeletonIndexLine(const SkeletonIndexLine& line);

struct SkeletonIndex {
    std::vector<SkeletonIndexLine> lines;
    // The first line that could not be read (1 = the header), with the reason; 0 when every line was read. The lines
    // before it are in `lines`; a last line without its line end (a cut file) counts as damaged.
    std::size_t damagedLine = 0;
    std::string damage;
};
// Reads the file's text; CR LF or LF line ends.
SkeletonIndex ParseSkeletonIndex(std::string_view text);
