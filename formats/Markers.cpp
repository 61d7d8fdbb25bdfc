/*
 * Writes and reads the markers table as quoted CSV. On the way out, CsvField quotes the fields
 * that need it. On the way in, ReadRecord walks the text character by character, because a quoted
 * field may hold commas and line ends, and ParseMarkers takes the number of columns from the
 * header and holds each later record to it. The first damaged record ends the reading, and the
 * records before it are kept.
 */
#include "formats/Markers.h"

#include "formats/SessionTime.h"

namespace {

bool NeedsQuotes(std::string_view text)
{
    if (text.empty()) return false;
    if (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t') return true;
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

// One record of RFC 4180 CSV from `text` at `*at`: its fields, with `*at` moved past its line end. False with
// `reason` set when the record is malformed or has no line end.
bool ReadRecord(std::string_view text, std::size_t* at, std::vector<std::string>* fields, std::string* reason)
{
    fields->assign(1, std::string());
    std::size_t i = *at;
    bool quoted = false;
    // True only before a field's first character, the one place where a quote may open a quoted
    // field.
    bool fieldStart = true;
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Inside quotes, two quotes stand for one and a single quote closes the field:
                // "say ""stop""" reads as say "stop".
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    fields->back() += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    *reason = "text follows a closing double quote";
                    return false;
                }
                continue;
            }
            fields->back() += c;
            ++i;
            continue;
        }
        if (c == '"') {
            if (!fieldStart) {
                *reason = "a double quote inside a field that does not start with one";
                return false;
            }
            quoted = true;
            fieldStart = false;
            ++i;
        } else if (c == ',') {
            fields->emplace_back();
            fieldStart = true;
            ++i;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            *at = i + (c == '\r' ? 2 : 1);
            // `*at` moves only on success, so after a failure it still marks the start of the bad
            // record.
            return true;
        } else {
            // Outside quotes, a carriage return with no line feed after it lands here too, as part
            // of the text.
            fields->back() += c;
            fieldStart = false;
            ++i;
        }
    }
    *reason = quoted ? "a quoted field does not end" : "the line has no line end (the file is cut)";
    return false;
}

std::optional<std::uint32_t> ParseFrameNumber(std::string_view text, bool* ok)
{
    *ok = true;
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        // Refuses to go on before the product can overflow: value is at most 429496729 past this
        // test, so the next one is at most 4294967299. That can still exceed 32 bits, which the
        // test after the loop catches.
        if (c < '0' || c > '9' || value > 0xFFFFFFFFull / 10) {
            *ok = false;
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) {
        *ok = false;
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string MarkerFrameColumn(std::string_view sensorId, std::string_view kind)
{
    return std::string(sensorId) + ":" + std::string(kind);
}

std::string CsvField(std::string_view text)
{
    if (!NeedsQuotes(text)) return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string MarkersHeader(const std::vector<std::string>& frameColumns)
{
    std::string header = "host_time_ms,text";
    for (const std::string& column : frameColumns) header += "," + CsvField(column);
    return header + "\r\n";
}

std::string FormatMarkerLine(const MarkerLine& line)
{
    std::string text = FormatMs(line.hostUs) + "," + CsvField(line.text);
    // A missing frame still gets its comma, so the later numbers stay under their columns;
    // ParseFrameNumber reads the empty field back as nullopt.
    for (const std::optional<std::uint32_t>& frame : line.frames) {
        text += ",";
        if (frame) text += std::to_string(*frame);
    }
    return text + "\r\n";
}

MarkerTable ParseMarkers(std::string_view text)
{
    MarkerTable table;
    std::size_t at = 0;
    std::vector<std::string> fields;
    std::string reason;
    // Counts records, not line feeds: a marker whose quoted text holds a line end still counts as
    // one.
    std::size_t lineNumber = 1;
    const auto damaged = [&](std::string why) {
        table.damagedLine = lineNumber;
        table.damage = std::move(why);
        return table;
    };
    if (!ReadRecord(text, &at, &fields, &reason)) return damaged(reason);
    if (fields.size() < 2 || fields[0] != "host_time_ms" || fields[1] != "text") {
        return damaged("the header does not start with host_time_ms,text");
    }
    table.frameColumns.assign(fields.begin() + 2, fields.end());
    // A last record with its line end leaves `at` at text.size(), so no empty record is read after
    // it.
    while (at < text.size()) {
        ++lineNumber;
        if (!ReadRecord(text, &at, &fields, &reason)) return damaged(reason);
        if (fields.size() != table.frameColumns.size() + 2) {
            return damaged("the line has " + std::to_string(fields.size()) + " fields, the header " +
                           std::to_string(table.frameColumns.size() + 2));
        }
        MarkerLine line;
        const std::optional<std::int64_t> hostUs = ParseMs(fields[0]);
        if (!hostUs) return damaged("host_time_ms is not a time in milliseconds");
        line.hostUs = *hostUs;
        line.text = std::move(fields[1]);
        for (std::size_t i = 2; i < fields.size(); ++i) {
            bool ok = true;
            line.frames.push_back(ParseFrameNumber(fields[i], &ok));
            // The message counts columns from 1: i = 2, the first frame column, is reported as
            // column 3.
            if (!ok) return damaged("column " + std::to_string(i + 1) + " is not a frame number");
        }
        // Added only once all its fields have been read, so a half-read line never reaches the
        // table.
        table.lines.push_back(std::move(line));
    }
    return table;
}
