// Baseline JPEG pictures from the recorder's blue-green-red-alpha pixels, for the frames of a Motion-JPEG video.
// Built on stb's image writer; JpegCodec.cpp holds its own private copy of it.
//
// Portable and stateless; any thread, several at once.
#pragma once

#include <cstdint>
#include <vector>

namespace jpeg {

// Quality 1 to 100; 90 keeps a picture's detail (about 40 dB against the original) at a tenth of its size.
constexpr int kVideoQuality = 90;

// `bgra`: width x height pixels of 4 bytes, rows top first. `rgb` is a buffer the caller keeps for the next
// picture. Empty when the picture cannot be encoded.
std::vector<std::uint8_t> EncodeRgb(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, int quality,
                                    std::vector<std::uint8_t>& rgb);

}  // namespace jpeg
