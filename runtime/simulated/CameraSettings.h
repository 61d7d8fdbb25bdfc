// The colour camera's settings and the picture lookup they produce.
#pragma once

#include "runtime/RuntimeTypes.h"
#include "runtime/simulated/Render.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace simulated {

struct CameraValues {
    std::int32_t autoWhiteBalance = 1;
    std::int32_t whiteBalance = 4500;  // kelvin
    double contrast = 1.0;
    double hue = 0.0;
    double saturation = 1.0;
    double gamma = 2.2;
    double sharpness = 0.5;
    std::int32_t autoExposure = 1;
    double brightness = 0.2156;
    double frameInterval = 0.0;
    double exposureTime = 1600.0;
    double gain = 1.0;
    std::int32_t powerLineFrequency = 0;
    std::int32_t backlightCompensation = 0;
};

// Ranges of the settings (inclusive).
struct CameraRange {
    double minimum;
    double maximum;
};
constexpr CameraRange kWhiteBalanceRange = {2700, 6500};
constexpr CameraRange kContrastRange = {0.5, 2.0};
constexpr CameraRange kHueRange = {-22, 22};
constexpr CameraRange kSaturationRange = {0, 2};
constexpr CameraRange kGammaRange = {1, 2.8};
constexpr CameraRange kSharpnessRange = {0, 1};
constexpr CameraRange kBrightnessRange = {0, 1};
constexpr CameraRange kFrameIntervalRange = {0, 4000};
constexpr CameraRange kExposureTimeRange = {1, 4000};
constexpr CameraRange kGainRange = {1, 16};

// The lookup a picture is drawn with under these settings.
ColorLookup MakeColorLookup(const CameraValues& values);

// Shared by the sensor's camera settings objects (window thread) and its frame producer (runtime thread).
class CameraState {
public:
    CameraValues Values() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    template <typename Change>
    void Update(Change&& change)
    {
        std::lock_guard<std::mutex> lock(mutex);
        change(values);
        version.fetch_add(1);
    }
    std::uint32_t Version() const { return version.load(); }

private:
    mutable std::mutex mutex;
    CameraValues values;
    std::atomic<std::uint32_t> version{1};
};

}  // namespace simulated
