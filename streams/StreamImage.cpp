// Thread: the sensor window thread of the stream that embeds the image.
#include "streams/StreamImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

constexpr std::uint32_t Colour(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha)
{
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// Stores through memcpy: the picture is a byte buffer, read as bytes by the viewer and the recorder.
inline void StorePixel(std::uint8_t* at, std::uint32_t colour) { std::memcpy(at, &colour, sizeof colour); }

// How each player's hue is made from the grey level v: red is v, green v >> greenShift, blue v >> blueShift.
struct PlayerTint {
    std::uint32_t greenShift;
    std::uint32_t blueShift;
};
constexpr PlayerTint kPlayerTints[StreamImage::kPlayerRows] = {
    {0, 0}, {2, 1}, {2, 2}, {1, 2}, {2, 0}, {0, 2}, {1, 1},
};

constexpr std::uint32_t kDepthZeroColour = 0x003F3F07u;
constexpr std::uint32_t kTooNearColour = 0x001F7FFFu;
constexpr std::uint32_t kTooFarColour = 0x007F0F3Fu;
constexpr std::uint32_t kBelowAllDepthsColour = 0x00FFFFFFu;
constexpr std::uint32_t kLowestShownDepth = 400;
constexpr std::uint32_t kHighestShownDepth = 16383;

}  // namespace

std::uint8_t DepthIntensity(std::uint32_t millimetres)
{
    if (millimetres < kLowestShownDepth || millimetres > kHighestShownDepth) return 255;
    const double scaled = 74.0 * std::log((millimetres - 400.0) / 500.0 + 1.0);
    const int darkening = std::min(255, static_cast<int>(scaled));
    return static_cast<std::uint8_t>(255 - darkening);
}

StreamImage::StreamImage() : depthColors(new std::uint32_t[kPlayerRows * kDepthColumns]) { BuildDepthColors(); }

void StreamImage::SetExpectedSize(std::int32_t resolution)
{
    const runtime::Size size = runtime::ResolutionSize(resolution);
    expectedWidth = size.width;
    expectedHeight = size.height;
}

std::uint8_t* StreamImage::EnsureBuffer(std::uint32_t bytes)
{
    if (pixels && bufferSize == bytes) return pixels.get();
    pixels.reset();
    bufferSize = 0;
    if (bytes == 0) return nullptr;
    pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!pixels) {
        // Nothing to show or record rather than a size that the buffer does not have.
        width = 0;
        height = 0;
        return nullptr;
    }
    bufferSize = bytes;
    return pixels.get();
}

void StreamImage::CopyColorFrame(const std::uint8_t* bytes, std::uint32_t size)
{
    const std::uint32_t expected = expectedWidth * expectedHeight * 4;
    if (size != expected) return;
    width = expectedWidth;
    height = expectedHeight;
    std::uint8_t* out = EnsureBuffer(expected);
    if (out) std::memcpy(out, bytes, std::min(expected, bufferSize));
}

void StreamImage::ConvertInfraredFrame(const std::uint8_t* bytes, std::uint32_t size)
{
    const std::uint32_t count = expectedWidth * expectedHeight;
    if (size != count * 2) return;
    width = expectedWidth;
    height = expectedHeight;
    std::uint8_t* out = EnsureBuffer(count * 4);
    if (!out) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t high = bytes[2 * i + 1];
        StorePixel(out + 4 * i, kOpaque | high * 0x010101u);
    }
}

void StreamImage::ConvertBayerFrame(const std::uint8_t* bytes)
{
    const std::uint32_t w = expectedWidth;
    const std::uint32_t h = expectedHeight;
    if (w % 2 != 0 || h % 2 != 0) return;
    height = h;
    width = w;
    std::uint8_t* out = EnsureBuffer(w * h * 4);
    if (!out) return;
    for (std::uint32_t y = 0; y < h; y += 2) {
        const std::uint8_t* top = bytes + static_cast<std::size_t>(y) * w;
        const std::uint8_t* bottom = top + w;
        std::uint8_t* outTop = out + static_cast<std::size_t>(y) * w * 4;
        std::uint8_t* outBottom = outTop + static_cast<std::size_t>(w) * 4;
        for (std::uint32_t x = 0; x < w; x += 2) {
            const std::uint32_t red = top[x + 1];
            const std::uint32_t blue = bottom[x];
            const std::uint32_t topColour = Colour(red, top[x], blue, 255);
            const std::uint32_t bottomColour = Colour(red, bottom[x + 1], blue, 255);
            StorePixel(outTop + 4 * x, topColour);
            StorePixel(outTop + 4 * x + 4, topColour);
            StorePixel(outBottom + 4 * x, bottomColour);
            StorePixel(outBottom + 4 * x + 4, bottomColour);
        }
    }
}

void StreamImage::ConvertDepthFrame(bool nearFlag, std::int32_t treatment, const std::uint8_t* extendedPixels)
{
    if (colorsNearMode != nearFlag || colorsTreatment != treatment) {
        colorsNearMode = nearFlag;
        colorsTreatment = treatment;
        BuildDepthColors();
    }
    height = expectedHeight;
    width = expectedWidth;
    const std::uint32_t count = width * height;
    std::uint8_t* out = EnsureBuffer(count * 4);
    if (!out) return;
    const std::uint32_t* table = depthColors.get();
    for (std::uint32_t i = 0; i < count; ++i) {
        // A pixel read as one little-endian word is depth << 16 | player; turned around it is the table index.
        std::uint32_t word;
        std::memcpy(&word, extendedPixels + 4 * static_cast<std::size_t>(i), sizeof word);
        std::uint32_t index = word << 16 | word >> 16;
        // A player index the runtime never sends is coloured as no player rather than read past the table.
        if (index >= kPlayerRows * kDepthColumns) index &= kDepthColumns - 1;
        StorePixel(out + 4 * static_cast<std::size_t>(i), table[index]);
    }
}

std::uint32_t StreamImage::DepthColor(std::uint32_t player, std::uint32_t depth) const
{
    const std::uint32_t row = player < kPlayerRows ? player : 0;
    return depthColors[row * kDepthColumns + (depth & (kDepthColumns - 1))];
}

void StreamImage::BuildDepthColors()
{
    std::uint32_t* table = depthColors.get();
    std::fill(table, table + kPlayerRows * kDepthColumns, 0u);
    std::uint32_t minimum = colorsNearMode ? 400 : 800;
    std::uint32_t maximum = colorsNearMode ? 3000 : 4000;

    std::uint32_t* noPlayer = table;
    noPlayer[0] = kDepthZeroColour;
    switch (colorsTreatment) {
    case kClampUnreliableDepths:
        std::fill(noPlayer + 1, noPlayer + minimum, kTooNearColour);
        std::fill(noPlayer + maximum + 1, noPlayer + kDepthColumns, kTooFarColour);
        break;
    case kTintUnreliableDepths:
        for (std::uint32_t d = 1; d < minimum; ++d) {
            const std::uint32_t t = DepthIntensity(d);
            noPlayer[d] = Colour(t / 8, t / 2, t, 255);
        }
        for (std::uint32_t d = maximum + 1; d < kDepthColumns; ++d) {
            const std::uint32_t t = DepthIntensity(d);
            noPlayer[d] = Colour(t, t / 8, t / 2, 255);
        }
        break;
    case kDisplayAllDepths:
        minimum = kLowestShownDepth;
        maximum = kHighestShownDepth;
        std::fill(noPlayer + 1, noPlayer + minimum, kBelowAllDepthsColour);
        break;
    default:
        break;
    }

    for (std::uint32_t d = minimum; d <= maximum; ++d) {
        const std::uint32_t v = DepthIntensity(d);
        for (std::uint32_t row = 0; row < kPlayerRows; ++row) {
            const PlayerTint tint = kPlayerTints[row];
            table[row * kDepthColumns + d] = Colour(v, v >> tint.greenShift, v >> tint.blueShift, 255);
        }
    }
}
