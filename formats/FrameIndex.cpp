/*
 * Writes and reads the frame index as plain CSV. FormatFrameIndexLine joins the fields without
 * quoting, while ParseFrameIndex cuts the text at line feeds, checks the first line against the
 * two known headers and hands each later line to ParseLine. Reading stops at the first damaged
 * line and returns the lines before it, with that line's number and the reason.
 */
#include "formats/FrameIndex.h"

#include "formats/ParseNumber.h"

namespace {

constexpr char kHeader[] = "file,index,frame_number,time_stamp_ms,width,height,file_format,image_type,role";
// The same without the role column: read as well.
constexpr std::string_view kShortHeader = "file,index,frame_number,time_stamp_ms,width,height,file_format,image_type";

// Splits at every comma and keeps empty fields, so a line ending in "raw,1," yields raw, 1 and an
// empty last field. The views point into the text of `line` and are good only as long as it lives.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

bool ParseLine(std::string_view text, FrameIndexLine* line, std::string* damage)
{
    const std::vector<std::string_view> fields = SplitFields(text);
    // An empty line splits into one empty field, so it is reported here as damaged rather than
    // passed over.
    if (fields.size() != 8 && fields.size() != 9) {
        *damage = "expected 8 or 9 fields, found " + std::to_string(fields.size());
        return false;
    }
    if (fields[0].empty()) {
        *damage = "no file name";
        return false;
    }
    line->file = std::string(fields[0]);
    if (!ParseNumber(fields[1], &line->index) || !ParseNumber(fields[2], &line->frameNumber) ||
        !ParseNumber(fields[3], &line->timeStampMs) || !ParseNumber(fields[4], &line->width) ||
        !ParseNumber(fields[5], &line->height) || !ParseNumber(fields[7], &line->imageType)) {
        *damage = "a number field is not a number";
        return false;
    }
    if (fields[6] == "bitmap") {
        line->fileFormat = FrameFileFormat::Bitmap;
    } else if (fields[6] == "raw") {
        line->fileFormat = FrameFileFormat::Raw;
    } else {
        *damage = "unknown file format \"" + std::string(fields[6]) + "\"";
        return false;
    }
    line->background = false;
    if (fields.size() == 9) {
        if (fields[8] == "background") {
            line->background = true;
        } else if (!fields[8].empty()) {
            *damage = "unknown role \"" + std::string(fields[8]) + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string FrameIndexHeader() { return std::string(kHeader) + "\r\n"; }

std::string FormatFrameIndexLine(const FrameIndexLine& line)
{
    std::string text = line.file;
    // Widened to 64 bits so that the signed time stamp and the unsigned 32-bit fields can share
    // one list without loss.
    for (const std::int64_t value :
         {std::int64_t{line.index}, std::int64_t{line.frameNumber}, line.timeStampMs, std::int64_t{line.width},
          std::int64_t{line.height}}) {
        text += ',';
        text += std::to_string(value);
    }
    text += line.fileFormat == FrameFileFormat::Bitmap ? ",bitmap," : ",raw,";
    text += std::to_string(line.imageType);
    // The comma is written even without a role, which gives the line its ninth field.
    text += line.background ? ",background\r\n" : ",\r\n";
    return text;
}

FrameIndex ParseFrameIndex(std::string_view text)
{
    FrameIndex index;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++lineNumber;
        const std::size_t end = text.find('\n', start);
        // Without a line feed the last field may have lost characters, so the line is refused even
        // if it would parse.
        if (end == std::string_view::npos) {
            index.damagedLine = lineNumber;
            index.damage = "the line has no line end (the file is cut)";
            return index;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (lineNumber == 1) {
            // The header does not bind the lines below it: ParseLine accepts 8 or 9 fields under
            // either one.
            if (line != kHeader && line != kShortHeader) {
                index.damagedLine = 1;
                index.damage = "not a frame index header";
                return index;
            }
            continue;
        }
        FrameIndexLine parsed;
        std::string damage;
        if (!ParseLine(line, &parsed, &damage)) {
            index.damagedLine = lineNumber;
            index.damage = damage;
            return index;
        }
        index.lines.push_back(std::move(parsed));
    }
    if (lineNumber == 0) {
        index.damagedLine = 1;
        index.damage = "the file is empty";
    }
    return index;
}
