/*
 * Appends OSC strings and big-endian numbers to the caller's buffer. The first value that does not
 * fit writes nothing and sets a flag that stays set, so later writes are ignored too and the
 * finished message counts as 0 bytes, never as a truncated one.
 */
#include "live/OscMessage.h"

#include <cstring>

namespace live {

void OscWriter::Put(std::uint64_t value, int bytes)
{
    if (overflow || capacity - size < static_cast<std::size_t>(bytes)) {
        overflow = true;
        return;
    }
    for (int i = bytes - 1; i >= 0; --i) buffer[size++] = static_cast<std::uint8_t>(value >> (8 * i));
}

void OscWriter::String(std::string_view text)
{
    // At least one zero ends the text; more pad it to four bytes.
    const std::size_t padded = (text.size() / 4 + 1) * 4;
    // The size never passes the capacity, so this subtraction cannot wrap. Eight characters need
    // 12 bytes, seven need 8.
    if (overflow || capacity - size < padded) {
        overflow = true;
        return;
    }
    std::memcpy(buffer + size, text.data(), text.size());
    std::memset(buffer + size + text.size(), 0, padded - text.size());
    size += padded;
}

void OscWriter::Int32(std::int32_t value) { Put(static_cast<std::uint32_t>(value), 4); }

void OscWriter::Float32(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Put(bits, 4);
}

void OscWriter::Float64(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Put(bits, 8);
}

}  // namespace live
