// TRC files, OpenSim's marker trajectories as tab-separated text: five header lines (the file's type and name; the
// names and values of DataRate, CameraRate, NumFrames, NumMarkers, Units, OrigDataRate, OrigDataStartFrame and
// OrigNumFrames; the marker names; their X, Y, Z columns), then one line per frame: the frame number from 1, the
// time in seconds from 0, and X, Y, Z of every marker. A marker that was not measured in a frame has empty fields,
// which OpenSim reads as missing.
//
// Portable and stateless; any thread.
#pragma once

#include "export/C3dFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace exporting {

std::string TrcHeader(const std::string& fileName, const std::vector<std::string>& markers, double rate,
                      std::uint64_t frames, const std::string& units);
// `frame` counts from 1.
void AppendTrcFrame(std::uint64_t frame, double rate, const std::vector<MarkerPoint>& points, std::string& out);

}  // namespace exporting
