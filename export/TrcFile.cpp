/*
 * Builds the text of a TRC file: the header once, then one line per frame, appended to the
 * caller's string. The header already holds the frame count, so the caller must know it first.
 * Nothing links the two steps, so the points must come in the order and number of the header's
 * markers, and at the same rate.
 */
#include "export/TrcFile.h"

#include <charconv>
#include <cstdio>

namespace exporting {
namespace {

void PutFloat(std::string& out, float value)
{
    char text[32];
    // The shortest text that reads back as the same float.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the end of the text comes from its result.
    out.append(text, written.ptr);
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

std::string TrcHeader(const std::string& fileName, const std::vector<std::string>& markers, double rate,
                      std::uint64_t frames, const std::string& units)
{
    const std::string count = std::to_string(frames);
    std::string out = "PathFileType\t4\t(X/Y/Z)\t" + fileName + "\n";
    out += "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n";
    out += Number(rate) + "\t" + Number(rate) + "\t" + count + "\t" + std::to_string(markers.size()) + "\t" + units +
           "\t" + Number(rate) + "\t1\t" + count + "\n";
    out += "Frame#\tTime";
    for (const std::string& marker : markers) out += "\t" + marker + "\t\t";
    out += "\n\t";
    for (std::size_t m = 1; m <= markers.size(); ++m) {
        const std::string n = std::to_string(m);
        out += "\tX" + n + "\tY" + n + "\tZ" + n;
    }
    out += "\n";
    return out;
}

void AppendTrcFrame(std::uint64_t frame, double rate, const std::vector<MarkerPoint>& points, std::string& out)
{
    char time[32];
    // Frame 1 is at 0 s; at 30 frames a second, frame 31 is at 1.000000.
    std::snprintf(time, sizeof time, "%.6f", static_cast<double>(frame - 1) / rate);
    out += std::to_string(frame);
    out += '\t';
    out += time;
    for (const MarkerPoint& p : points) {
        if (!p.valid) {
            // Three tabs keep the later markers in their own columns.
            out += "\t\t\t";
            continue;
        }
        out += '\t';
        PutFloat(out, p.x);
        out += '\t';
        PutFloat(out, p.y);
        out += '\t';
        PutFloat(out, p.z);
    }
    out += '\n';
}

}  // namespace exporting
