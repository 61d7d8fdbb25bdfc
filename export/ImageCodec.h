// PNG files: 8-bit RGB pictures from the recorder's blue-green-red-alpha pixels, 16-bit greyscale pictures from depth
// values, and decoding them again (for checks). Written with libdeflate (zlib in the Windows tree) at its fastest
// level, read with stb's reader (ImageCodec.cpp holds the one copy of its implementation in the program).
//
// Portable and stateless; any thread, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace png {

// `bgra`: width x height pixels of 4 bytes (blue, green, red, alpha), rows top first without padding. The alpha
// byte is left out. `scratch`, when given, is a buffer the caller keeps for its next picture (a fresh buffer per
// picture costs more in page faults than the conversion).
std::vector<std::uint8_t> EncodeRgb(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t>* scratch = nullptr);

// `values`: rows top first, `stride` values apart (the row's width when 0). Stored exactly, most significant byte
// first as PNG wants it.
std::vector<std::uint8_t> EncodeGrey16(const std::uint16_t* values, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride = 0, std::vector<std::uint8_t>* scratch = nullptr);

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bitDepth = 0;
    // width x height x channels samples, rows top first.
    std::vector<std::uint16_t> samples;
};
// nullopt when the bytes are not a PNG that can be read.
std::optional<DecodedImage> Decode(const std::uint8_t* bytes, std::size_t size);

// The CRC-32 that PNG keeps for each chunk's type and data.
std::uint32_t ChunkCrc(const std::uint8_t* data, std::size_t size);

}  // namespace png
