// Thread: the sensor window thread of the stream that embeds the image.
#include "streams/StreamImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

// SSE2 is part of every x86-64 processor; elsewhere the plain loops do the same work.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define PAVORET_STREAMS_SSE2 1
#include <emmintrin.h>
#endif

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

void ConvertInfraredPixels(const std::uint8_t* samples, std::uint8_t* out, std::size_t count)
{
    std::size_t i = 0;
#ifdef PAVORET_STREAMS_SSE2
    const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8) {
        const __m128i sampleWords = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 2 * i));
        const __m128i high = _mm_srli_epi16(sampleWords, 8);
        // Per pixel the words (h | h << 8) and (h | 0xFF << 8): bytes blue, green, red, alpha.
        const __m128i blueGreen = _mm_or_si128(high, _mm_slli_epi16(high, 8));
        const __m128i redAlpha = _mm_or_si128(high, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(blueGreen, redAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t high = samples[2 * i + 1];
        StorePixel(out + 4 * i, kOpaque | high * 0x010101u);
    }
}

// One pair of rows of 2 x 2 blocks, cells from x on; each block's colours go to its four pixels.
void ConvertBayerBlocks(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* outTop,
                        std::uint8_t* outBottom, std::size_t x, std::size_t width)
{
    for (; x + 1 < width; x += 2) {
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

void ConvertBayerRows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* outTop,
                      std::uint8_t* outBottom, std::size_t width)
{
    std::size_t x = 0;
#ifdef PAVORET_STREAMS_SSE2
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i opaque = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; x + 16 <= width; x += 16) {
        // Eight blocks: words (green | red << 8) above, (blue | green << 8) below.
        const __m128i greenRed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
        const __m128i blueGreen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
        const __m128i topBlueGreen = _mm_or_si128(_mm_and_si128(blueGreen, lowBytes), _mm_slli_epi16(greenRed, 8));
        const __m128i redAlpha = _mm_or_si128(_mm_srli_epi16(greenRed, 8), opaque);
        const __m128i rows[2][2] = {
            {_mm_unpacklo_epi16(topBlueGreen, redAlpha), _mm_unpackhi_epi16(topBlueGreen, redAlpha)},
            {_mm_unpacklo_epi16(blueGreen, redAlpha), _mm_unpackhi_epi16(blueGreen, redAlpha)},
        };
        std::uint8_t* const outs[2] = {outTop + 4 * x, outBottom + 4 * x};
        for (int row = 0; row < 2; ++row) {
            // Each block's pixel twice, side by side.
            __m128i* out = reinterpret_cast<__m128i*>(outs[row]);
            _mm_storeu_si128(out, _mm_unpacklo_epi32(rows[row][0], rows[row][0]));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(rows[row][0], rows[row][0]));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(rows[row][1], rows[row][1]));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(rows[row][1], rows[row][1]));
        }
    }
#endif
    ConvertBayerBlocks(top, bottom, outTop, outBottom, x, width);
}

// Whether the next 16 extended pixels all have a player index of at most 6, the rows the table has.
inline bool PlayersInTable(const std::uint8_t* pixels)
{
#ifdef PAVORET_STREAMS_SSE2
    // Player p lies in the low half of each 32-bit lane: p <= 6 exactly when the saturated p + 1 has no bit of
    // 0xFFF8 set.
    const __m128i plusOne = _mm_set1_epi32(1);
    const __m128i highBits = _mm_set1_epi32(0xFFF8);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
        any = _mm_or_si128(any, _mm_adds_epu16(words, plusOne));
    }
    const __m128i outside = _mm_and_si128(any, highBits);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint32_t any = 0;
    for (int k = 0; k < 16; ++k) {
        std::uint16_t player;
        std::memcpy(&player, pixels + 4 * k, sizeof player);
        any |= player > 6 ? 1u : 0u;
    }
    return any == 0;
#endif
}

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
    ConvertInfraredPixels(bytes, out, count);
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
        std::uint8_t* outTop = out + static_cast<std::size_t>(y) * w * 4;
        ConvertBayerRows(top, top + w, outTop, outTop + static_cast<std::size_t>(w) * 4, w);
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
    // A pixel read as one little-endian word is depth << 16 | player; turned around it is the table index.
    // Two pixels at a time: one read and one write of 8 bytes instead of two of 4.
    auto convertPair = [&](std::size_t i) {
        std::uint64_t words;
        std::memcpy(&words, extendedPixels + 4 * i, sizeof words);
        const auto first = static_cast<std::uint32_t>(words);
        const auto second = static_cast<std::uint32_t>(words >> 32);
        const std::uint64_t colours = static_cast<std::uint64_t>(table[first << 16 | first >> 16]) |
                                      static_cast<std::uint64_t>(table[second << 16 | second >> 16]) << 32;
        std::memcpy(out + 4 * i, &colours, sizeof colours);
    };
    // A player index the runtime never sends is coloured as no player rather than read past the table; blocks of
    // pixels are checked first so that the common case needs no test per pixel.
    auto convertChecked = [&](std::size_t i) {
        std::uint32_t word;
        std::memcpy(&word, extendedPixels + 4 * i, sizeof word);
        std::uint32_t index = word << 16 | word >> 16;
        if (index >= kPlayerRows * kDepthColumns) index &= kDepthColumns - 1;
        StorePixel(out + 4 * i, table[index]);
    };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        if (PlayersInTable(extendedPixels + 4 * i)) {
            for (std::size_t k = i; k < i + 16; k += 2) convertPair(k);
        } else {
            for (std::size_t k = i; k < i + 16; ++k) convertChecked(k);
        }
    }
    for (; i < count; ++i) convertChecked(i);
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
