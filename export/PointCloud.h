// A depth frame as a point cloud: a binary little-endian PLY file of float x, y, z in metres, one vertex for every
// pixel with a reading (pixels that read 0 are left out), row by row from the top.
//
// Portable and stateless; any thread.
#pragma once

#include "formats/DepthPoints.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `values`: the frame's width x height millimetres, `projection` made for that size. `comment` (one line, may be
// empty) goes into the header. The file replaces what `file` held (its memory is reused). Returns the vertex count.
std::size_t DepthFramePly(const DepthProjection& projection, const std::uint16_t* values, std::uint32_t width,
                          std::uint32_t height, const std::string& comment, std::vector<std::uint8_t>& file);
