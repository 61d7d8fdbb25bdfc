// C3D files, the biomechanics labs' exchange format for 3-D point data: the Intel (PC) layout, point data as
// 32-bit floats, one labelled point per person and joint, no analog data. A point that was not measured in a frame
// is marked invalid by a residual of -1, as the format defines.
//
// Layout written: block 1 the header, from block 2 the parameter section (groups POINT, ANALOG, TRIAL and
// MANUFACTURER), then the frames, each point as X, Y, Z and a residual word of 4 bytes each.
//
// Portable; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace exporting {

// A labelled point in one frame; `valid`: measured in it. The TRC writer takes the same.
struct MarkerPoint {
    float x = 0;
    float y = 0;
    float z = 0;
    bool valid = false;
};

struct C3dHeader {
    std::vector<std::string> labels;
    std::vector<std::string> descriptions;
    double rate = 30;
    std::uint64_t frames = 0;
    std::string units = "mm";
};

// The header and the parameter section, padded to whole blocks; the frames follow directly.
std::vector<std::uint8_t> C3dPreamble(const C3dHeader& header);
// One frame: labels.size() points in order.
void AppendC3dFrame(const std::vector<MarkerPoint>& points, std::vector<std::uint8_t>& out);
// Zeros that fill the last block of a file of `size` bytes.
std::size_t C3dPaddingAfter(std::uint64_t size);

}  // namespace exporting
