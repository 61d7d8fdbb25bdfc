// Open Sound Control 1.0 messages, as bytes for one UDP datagram: the address pattern and the type tag string as
// OSC strings (ASCII, a terminating zero, zeros up to a multiple of four bytes), then the arguments big-endian:
// 'i' 32-bit integers, 'f' 32-bit floats, 'd' 64-bit floats, 's' OSC strings.
//
// Portable; a writer is used by one thread. It writes into a buffer the caller owns and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace live {

class OscWriter {
public:
    OscWriter(std::uint8_t* buffer, std::size_t capacity) : buffer(buffer), capacity(capacity) {}

    void String(std::string_view text);
    void Int32(std::int32_t value);
    void Float32(float value);
    void Float64(double value);

    // The bytes written; 0 when the message did not fit.
    std::size_t Size() const { return overflow ? 0 : size; }

private:
    void Put(std::uint64_t value, int bytes);

    std::uint8_t* buffer;
    std::size_t capacity;
    std::size_t size = 0;
    bool overflow = false;
};

}  // namespace live
