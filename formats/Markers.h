// The markers of a session, "Markers.csv" in the session's folder: one line per marker, in the order they were
// set, with the marker's time on the session's clock, its text, and for every recorded stream of every sensor the
// number of the frame nearest to it in time. A header line first; CR LF line ends, as the frame index files.
//
//   host_time_ms,text,front:skeleton,front:depth,side:skeleton,side:depth
//   1520.125,trial 1 start,47,47,45,46
//   8013.500,"subject said ""stop"", then sat down",242,242,240,241
//
// - host_time_ms: milliseconds with three decimals on the session's clock (Session.json gives its UTC origin).
// - text: UTF-8, as it was given. A field that holds a comma, a double quote, a line end or blanks at either end
//   is written between double quotes, with its double quotes doubled (RFC 4180), so that any CSV reader gets the
//   text back exactly, line ends inside it included (Python: open with newline="").
// - SENSOR:KIND columns: the sensor's frame number (as its frame index files and skeleton records give it) of the
//   stream's frame nearest to the marker; empty when the stream had no frame.
//
// Portable and stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kMarkersFileName[] = u"Markers.csv";

struct MarkerLine {
    // Microseconds on the session's clock.
    std::int64_t hostUs = 0;
    std::string text;
    // One per frame column of the file, in its order.
    std::vector<std::optional<std::uint32_t>> frames;
};

// "front:skeleton".
std::string MarkerFrameColumn(std::string_view sensorId, std::string_view kind);
// The header line, with its CR LF.
std::string MarkersHeader(const std::vector<std::string>& frameColumns);
// One line, with its CR LF.
std::string FormatMarkerLine(const MarkerLine& line);
// A CSV field: the text as it is, or between double quotes when it must be.
std::string CsvField(std::string_view text);

struct MarkerTable {
    std::vector<std::string> frameColumns;
    std::vector<MarkerLine> lines;
    // The first line that could not be read (1 = the header), with the reason; 0 when every line was read. The lines
    // before it are in `lines`; a last line without its line end (a cut file) counts as damaged.
    std::size_t damagedLine = 0;
    std::string damage;
};
// Reads a markers file's text; CR LF or LF line ends.
MarkerTable ParseMarkers(std::string_view text);
