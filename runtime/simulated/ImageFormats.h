// The image formats the simulated sensors deliver: type, resolution, size, bytes per pixel and frame rate.
#pragma once

#include <cstdint>

namespace simulated {

struct ImageFormat {
    std::int32_t type;
    std::int32_t resolution;
    int width;
    int height;
    int bytesPerPixel;
    double framesPerSecond;
};

// The format of a type and resolution, or null when no sensor delivers it.
const ImageFormat* FindImageFormat(std::int32_t type, std::int32_t resolution);

// Skeleton frames come at this rate, whatever the image streams do.
constexpr double kSkeletonFramesPerSecond = 30.0;

}  // namespace simulated
