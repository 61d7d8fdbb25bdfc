/*
 * Works out once what the points of a frame share, a factor for each column and row and the metres
 * of each 16-bit depth, so that a point takes only lookups and two products.
 */
#include "formats/DepthPoints.h"

#include <cmath>

namespace {

const float* MetresOfEveryDepth()
{
    // Built on the first call, which C++ makes thread-safe, and not changed after, so the pointer
    // stays good for later projections.
    static const std::vector<float> metres = [] {
        std::vector<float> table(65536);
        for (std::size_t d = 0; d < table.size(); ++d) table[d] = static_cast<float>(static_cast<double>(d) / 1000.0);
        return table;
    }();
    return metres.data();
}

}  // namespace

DepthProjection::DepthProjection(const ManifestProjection& projection, std::uint32_t width, std::uint32_t height)
    : columnFactors(width), rowFactors(height), metres(MetresOfEveryDepth())
{
    for (std::uint32_t c = 0; c < width; ++c) {
        // Whole-number division, widened to 64 bits before the product: with a 640 grid and a 320
        // frame, column 3 gives 3 * 640 / 320 = 6.
        const double gridColumn = static_cast<double>(std::uint64_t{c} * projection.gridWidth / width);
        columnFactors[c] = (gridColumn - projection.centreColumn) * projection.pixelFactor * projection.radiansPerPixel;
    }
    for (std::uint32_t r = 0; r < height; ++r) {
        const double gridRow = static_cast<double>(std::uint64_t{r} * projection.gridHeight / height);
        // Negated because rows count downward: with positive factors, a row above the centre gets
        // a positive y.
        rowFactors[r] = (gridRow - projection.centreRow) * projection.pixelFactor * (-projection.radiansPerPixel);
    }
}

bool DepthProjection::Usable(const ManifestProjection& projection)
{
    return projection.gridWidth > 0 && projection.gridHeight > 0 && std::isfinite(projection.pixelFactor) &&
           std::isfinite(projection.radiansPerPixel);
}
