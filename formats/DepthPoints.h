// The 3-D points of a depth frame, in metres, with the projection of the background table (the run manifest's
// "projection"): z is the depth in millimetres / 1000, x and y follow from z through the depth camera's angle per
// pixel about the grid's centre column and row. A frame smaller than the grid (640 x 480) is scaled up to it: its
// pixel (row r, column c) is taken at the grid position of the first grid pixel it covers (r x 480 / height,
// c x 640 / width), as the skeleton's projection into the depth picture scales.
//
// The manifest's depthShift and depthDivisor describe the numbers that the background table holds, not metres; the
// points here ignore them. At 640 x 480 a point equals the table's line of the same pixel when the table's z is in
// metres.
//
// Portable; any thread.
#pragma once

#include "formats/RunManifest.h"

#include <cstdint>
#include <vector>

struct DepthPoint {
    float x;
    float y;
    float z;
};

class DepthProjection {
public:
    // `projection` must be usable (Usable); `width` x `height` is the frame's size.
    DepthProjection(const ManifestProjection& projection, std::uint32_t width, std::uint32_t height);

    // A grid of at least one pixel and finite factors.
    static bool Usable(const ManifestProjection& projection);

    // Each product is taken in double precision and rounded to single precision, in the background table's order.
    DepthPoint Point(std::uint32_t row, std::uint32_t column, std::uint16_t millimetres) const
    {
        const float z = metres[millimetres];
        return {static_cast<float>(columnFactors[column] * z), static_cast<float>(rowFactors[row] * z), z};
    }

private:
    std::vector<double> columnFactors;
    std::vector<double> rowFactors;
    // z of every depth value, d / 1000 in double precision rounded to single, made once for every projection: a
    // division for each point was much of a cloud's time.
    const float* metres;
};
