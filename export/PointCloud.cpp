#include "export/PointCloud.h"

#include <cstring>

namespace {

constexpr std::size_t kVertexBytes = 12;

// A vertex as the file stores it: three little-endian floats. Where the host stores floats so itself (Windows and
// the usual Linux machines), a copy; most of a cloud's time went into taking floats apart byte by byte.
#if defined(_WIN32) || (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
std::uint8_t* PutPoint(std::uint8_t* at, const DepthPoint& point)
{
    const float xyz[3] = {point.x, point.y, point.z};
    std::memcpy(at, xyz, kVertexBytes);
    return at + kVertexBytes;
}
#else
std::uint8_t* PutFloat(std::uint8_t* at, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return at + 4;
}

std::uint8_t* PutPoint(std::uint8_t* at, const DepthPoint& point)
{
    return PutFloat(PutFloat(PutFloat(at, point.x), point.y), point.z);
}
#endif

}  // namespace

std::size_t DepthFramePly(const DepthProjection& projection, const std::uint16_t* values, std::uint32_t width,
                          std::uint32_t height, const std::string& comment, std::vector<std::uint8_t>& file)
{
    const std::size_t pixels = std::size_t{width} * height;
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels; ++i) count += values[i] != 0;

    std::string header = "ply\nformat binary_little_endian 1.0\n";
    if (!comment.empty()) header += "comment " + comment + "\n";
    header += "element vertex " + std::to_string(count) +
              "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    file.resize(header.size() + count * kVertexBytes);
    std::memcpy(file.data(), header.data(), header.size());
    std::uint8_t* at = file.data() + header.size();
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint16_t* line = values + std::size_t{row} * width;
        for (std::uint32_t column = 0; column < width; ++column) {
            if (line[column] == 0) continue;
            at = PutPoint(at, projection.Point(row, column, line[column]));
        }
    }
    return count;
}
