/*
 * Builds the progress line from counts and elapsed seconds alone, so each redraw is independent of
 * the last.
 */
#include "export/Progress.h"

#include <cmath>

namespace {

constexpr int kBarWidth = 30;

std::string Duration(double seconds)
{
    // Rounded up, so a remaining 0.2 s reads "1 s" and not "0 s".
    const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

}  // namespace

std::string ProgressLine(std::uint64_t done, std::uint64_t total, double seconds)
{
    if (done > total) done = total;
    // Rounds down, so the bar is full only when all frames are done: 299 of 300 fills 29 cells. A
    // total of 0 counts as full and avoids the division.
    const int filled = total == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total);
    std::string bar(static_cast<std::size_t>(filled), '=');
    if (filled < kBarWidth) {
        bar += '>';
        bar.append(static_cast<std::size_t>(kBarWidth - filled - 1), ' ');
    }
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " frames [" + bar + "]";
    if (done > 0 && seconds > 0) {
        const double rate = static_cast<double>(done) / seconds;
        line += " " + std::to_string(static_cast<std::uint64_t>(std::lround(rate))) + " frames/s";
        if (done < total) line += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
    }
    return line;
}
