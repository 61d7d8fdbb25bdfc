#include "runtime/simulated/CameraSettings.h"

#include <cmath>

namespace simulated {

ColorLookup MakeColorLookup(const CameraValues& v)
{
    ColorLookup lookup;
    // Exposure: with automatic exposure the brightness setting is the target; without it, exposure time and gain
    // decide how much light reaches the picture.
    double light = v.autoExposure ? (0.5 + v.brightness) / (0.5 + 0.2156) : v.exposureTime * v.gain / 1600.0;
    // White balance: a setting below the room's light makes the picture bluer, above it redder.
    double redGain = 1.0, blueGain = 1.0;
    if (!v.autoWhiteBalance) {
        double ratio = static_cast<double>(v.whiteBalance) / 4500.0;
        redGain = std::pow(ratio, 0.7);
        blueGain = std::pow(1.0 / ratio, 0.7);
    }
    double exponent = 2.2 / v.gamma;
    auto channel = [&](double gain, std::uint8_t* table) {
        for (int i = 0; i < 256; ++i) {
            double x = static_cast<double>(i) / 255.0 * light * gain;
            x = (x - 0.5) * v.contrast + 0.5;
            x = x <= 0 ? 0 : std::pow(x, exponent);
            double out = x * 255.0 + 0.5;
            table[i] = static_cast<std::uint8_t>(out < 0 ? 0 : (out > 255 ? 255 : out));
        }
    };
    channel(redGain, lookup.red);
    channel(1.0, lookup.green);
    channel(blueGain, lookup.blue);

    // Saturation and hue: scale the colour away from grey and turn it about the grey axis.
    if (v.saturation != 1.0 || v.hue != 0.0) {
        lookup.mix = true;
        const double luma[3] = {0.299, 0.587, 0.114};
        double angle = v.hue * 3.14159265358979 / 180.0;
        double c = std::cos(angle), s = std::sin(angle), k = 1.0 / std::sqrt(3.0);
        // Rotation about (1, 1, 1) / sqrt(3).
        double rotation[3][3];
        double axis[3] = {k, k, k};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                double value = (r == col ? c : 0.0) + (1 - c) * axis[r] * axis[col];
                rotation[r][col] = value;
            }
        }
        rotation[0][1] -= s * k;
        rotation[0][2] += s * k;
        rotation[1][0] += s * k;
        rotation[1][2] -= s * k;
        rotation[2][0] -= s * k;
        rotation[2][1] += s * k;
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                double chroma = 0;
                for (int m = 0; m < 3; ++m) chroma += rotation[r][m] * ((m == col ? 1.0 : 0.0) - luma[col]);
                double value = luma[col] + v.saturation * chroma;
                lookup.matrix[r][col] = static_cast<std::int32_t>(std::lround(value * 1024.0));
            }
        }
    }
    // Sharpness 0.5 leaves the picture alone; 1 adds the full local contrast again, 0 softens.
    lookup.sharpen = static_cast<std::int32_t>(std::lround((v.sharpness - 0.5) * 2.0 * 512.0));
    return lookup;
}

}  // namespace simulated
